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
