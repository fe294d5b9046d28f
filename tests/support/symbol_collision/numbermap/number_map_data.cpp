// ...and a numbermap/ header defines an inline one of the same signature, which every
// -O0 build emits as a weak copy the linker drops in favour of the maps' one.
struct VuObjectStruct;
struct NumberMapData {
  unsigned count;
};

inline NumberMapData* mapData_(VuObjectStruct* map) { return reinterpret_cast<NumberMapData*>(map); }

// Keeps the inline function's address in a variable of external linkage, so that a copy is
// emitted at every optimisation level; the variable is itself a global name no subsystem
// may define.
NumberMapData* (*keepMapData)(VuObjectStruct*) = mapData_;
