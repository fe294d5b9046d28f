// The shared node pool. See node_pool.h for the block layout and the free list.
#include "numbermap/node_pool.h"

#include <cstdlib>

#include "numbermap/remembered_path.h"

namespace numbermap {

int32_t gLiveMaps = 0;

namespace {

Node* gFreeNodes = nullptr;        // the next node handed out; null when none is free
uint32_t gFreeNodeCount = 0;       // the nodes on that list, so that a reservation need not walk it
NodeBlock* gNodeBlocks = nullptr;  // the newest block; null when the pool holds none

// A free node's first word holds the next free node.
Node* nextFree_(const Node* node) { return nodeAt_(node->words[0]); }
void setNextFree_(Node* node, Node* next) { node->words[0] = wordOf_(next); }

// The first node of a block: the first 16-aligned address of its room.
Node* firstNodeOf_(NodeBlock* block) {
  uintptr_t start = reinterpret_cast<uintptr_t>(block->room);
  start = (start + kNodeAlignment - 1) & ~(kNodeAlignment - 1);
  return reinterpret_cast<Node*>(start);
}

// Obtains a block and threads its nodes in address order behind the nodes still free, so
// that those come out first, as the free list promises, and the new ones in rising order.
bool addBlock_() {
  auto* block = static_cast<NodeBlock*>(std::malloc(sizeof(NodeBlock)));
  if (block == nullptr) return false;
  block->older = gNodeBlocks;
  gNodeBlocks = block;

  Node* first = firstNodeOf_(block);
  uintptr_t room = reinterpret_cast<uintptr_t>(block + 1) - reinterpret_cast<uintptr_t>(first);
  uintptr_t count = room / sizeof(Node);
  for (uintptr_t i = 0; i + 1 < count; ++i) setNextFree_(first + i, first + i + 1);
  setNextFree_(first + count - 1, nullptr);
  gFreeNodeCount += static_cast<uint32_t>(count);

  if (gFreeNodes == nullptr) {
    gFreeNodes = first;
    return true;
  }
  Node* tail = gFreeNodes;
  while (nextFree_(tail) != nullptr) tail = nextFree_(tail);
  setNextFree_(tail, first);
  return true;
}

}  // namespace

bool reserveNodes_(unsigned count) { return gFreeNodeCount >= count || addBlock_(); }

Node* NewNode_(NumberMapData* data) {
  Node* node = gFreeNodes;
  gFreeNodes = nextFree_(node);
  --gFreeNodeCount;
  ++data->nodeCount;
  u32Zero(node->words, 4);
  return node;
}

void giveBackNode_(NumberMapData* data, Node* node) {
  forgetPath_(data);  // the node may be on it
  --data->nodeCount;
  setNextFree_(node, gFreeNodes);
  gFreeNodes = node;
  ++gFreeNodeCount;
}

void u32Zero(HostWord* words, unsigned count) {
  for (unsigned i = 0; i < count; ++i) words[i] = 0;
}

extern "C" void DovelMapFreeRAM() {
  if (gLiveMaps != 0) return;
  while (gNodeBlocks != nullptr) {
    NodeBlock* older = gNodeBlocks->older;
    std::free(gNodeBlocks);
    gNodeBlocks = older;
  }
  gFreeNodes = nullptr;
  gFreeNodeCount = 0;
}

namespace {

// The host unloads the library without a call of its own; then, if no map is alive, the
// blocks go back as DovelMapFreeRAM would give them, so that a host loading and unloading
// the library leaks nothing. A map still alive keeps its nodes: nothing frees under it.
[[gnu::destructor]] void freeBlocksAtUnload_() { DovelMapFreeRAM(); }

}  // namespace

}  // namespace numbermap
