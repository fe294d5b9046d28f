// See cells.h.
#include "interpreter/cells.h"

namespace interpreter {
namespace {
host::Host* theHost = nullptr;
}

host::Host& cellHost() { return *theHost; }
void setCellHost(host::Host* host) { theHost = host; }

// Releases what the cell owns. An object the plugin destroyed under the program's hands
// is the plugin's fault, which the host reports at this release (the runtime takes such
// objects out of its variables at the end, naming them, before it releases the rest).
void Cell::drop_() noexcept {
  Tag t = tag;
  tag = Tag::Word;
  switch (t) {
    case Tag::Ref: {
      host::Obj o = object;
      word = 0;
      if (o == nullptr) return;
      try {
        theHost->release(o);
      } catch (...) {
        // release throws only for an object the host never made, which no Cell holds
      }
      return;
    }
    // The cell is empty before what it held goes: deleting an array releases its elements,
    // whose destructors may read the very variable this cell is.
    case Tag::Text: {
      Text* t = text;
      word = 0;
      if (--t->shares == 0) delete t;
      return;
    }
    case Tag::List: {
      List* l = list;
      word = 0;
      if (--l->shares == 0) delete l;
      return;
    }
    default:
      return;
  }
}

}  // namespace interpreter
