// See cells.h.
#include "interpreter/cells.h"

namespace interpreter {
namespace {
host::Host* theHost = nullptr;
}

host::Host& cellHost() { return *theHost; }
void setCellHost(host::Host* host) { theHost = host; }

// Releases what the cell owns. An object the plugin already destroyed is not released
// again: that fault is the runtime's to report (it checks what it holds at the end).
void Cell::drop_() noexcept {
  Tag t = tag;
  tag = Tag::Word;
  switch (t) {
    case Tag::Ref: {
      host::Obj o = object;
      word = 0;
      if (o == nullptr) return;
      try {
        if (theHost->alive(o)) theHost->release(o);
      } catch (...) {
        // release throws only for an object the host never made, which no Cell holds
      }
      return;
    }
    case Tag::Text:
      if (--text->shares == 0) delete text;
      word = 0;
      return;
    case Tag::List:
      if (--list->shares == 0) delete list;
      word = 0;
      return;
    default:
      return;
  }
}

}  // namespace interpreter
