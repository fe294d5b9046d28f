// Half of the fault the unique-symbols check exists for, kept as a fixture to show the
// check catches it: a maps/ file defines mapData_(VuObjectStruct*) at global scope...
struct VuObjectStruct;
struct MapData {
  void* store;
};

MapData& mapData_(VuObjectStruct* map) { return *reinterpret_cast<MapData*>(map); }
