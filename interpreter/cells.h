// The runtime's values. A Cell is one value of any type, with a tag that says what it
// owns: nothing (numbers and Booleans as a 64-bit word or a double), one reference on a
// host object, a share of a string, a share of an array, or (a ByRef parameter) the
// address of the caller's Cell. The checker knows every value's type; the tag is only
// for owning and releasing, so the fast paths read the word without looking at it.
//
// Reference rule, what must stay true: a Cell tagged Ref owns exactly one reference on its
// object, released when the Cell goes or is overwritten (after the new value is in place:
// releasing may run a destructor that reads the very variable). Copying adds a reference;
// moving passes it on.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"

namespace interpreter {

struct Text {
  int shares = 1;
  std::string text;
  // How much of the start of text is known to be ASCII, where a character is a byte, so
  // the character functions find a place there at once (number_text.h). Text only ever
  // grows at its end, in place, which leaves this true; asciiPrefix extends it.
  mutable size_t asciiChecked = 0;
  mutable bool nonAscii = false;  // the byte at asciiChecked is not ASCII
};

// The length of the all-ASCII start of t's text; scans only what was not scanned before.
inline size_t asciiPrefix(const Text& t) {
  if (!t.nonAscii) {
    const std::string& s = t.text;
    size_t i = t.asciiChecked;
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    t.asciiChecked = i;
    t.nonAscii = i < s.size();
  }
  return t.asciiChecked;
}

struct Cell;
struct DataType;
// An array: reference semantics, shared by every variable that holds it.
struct List {
  int shares = 1;
  const DataType* element = nullptr;
  std::vector<Cell> items;
};

// The one cap on the size of values: a String holds at most kMaxStringBytes bytes, an
// array at most kMaxArrayElements elements. A larger one cannot be had, as memory that runs
// out cannot: it throws TooLarge, a bad_alloc, which the statement running turns into the
// program's OutOfMemoryException (compiled.h), checked before anything grows.
constexpr size_t kMaxStringBytes = size_t{1} << 24;
constexpr size_t kMaxArrayElements = size_t{1} << 26;
struct TooLarge : std::bad_alloc {
  explicit TooLarge(const char* what) : what_(what) {}
  const char* what() const noexcept override { return what_; }
  const char* what_;
};
inline void checkStringBytes(size_t n) {
  if (n > kMaxStringBytes) [[unlikely]]
    throw TooLarge("a String longer than 16777216 bytes");
}
inline void checkArrayElements(size_t n) {
  if (n > kMaxArrayElements) [[unlikely]]
    throw TooLarge("an array of more than 67108864 elements");
}

// The host every object reference belongs to: the one the running program uses.
host::Host& cellHost();
void setCellHost(host::Host* host);

struct Cell {
  enum class Tag : unsigned char { Word, Real, Ref, Text, List, Pointer };

  Tag tag = Tag::Word;
  union {
    int64_t word = 0;
    double real;
    host::Obj object;
    Text* text;
    List* list;
    Cell* pointer;
  };

  Cell() = default;
  static Cell ofWord(int64_t w) {
    Cell c;
    c.word = w;
    return c;
  }
  static Cell ofReal(double d) {
    Cell c;
    c.tag = Tag::Real;
    c.real = d;
    return c;
  }
  // Steals o's reference; Nil for null.
  static Cell ofObject(host::Obj o) {
    Cell c;
    c.tag = Tag::Ref;
    c.object = o;
    return c;
  }
  static Cell ofText(std::string s) {
    Cell c;
    c.tag = Tag::Text;
    c.text = new Text{1, std::move(s)};
    return c;
  }
  static Cell ofList(List* l) {  // steals the share
    Cell c;
    c.tag = Tag::List;
    c.list = l;
    return c;
  }
  static Cell ofPointer(Cell* p) {
    Cell c;
    c.tag = Tag::Pointer;
    c.pointer = p;
    return c;
  }

  Cell(const Cell& other) : tag(other.tag), word(other.word) { share_(); }
  Cell(Cell&& other) noexcept : tag(other.tag), word(other.word) {
    other.tag = Tag::Word;
    other.word = 0;
  }
  Cell& operator=(const Cell& other) {
    Cell copy(other);
    swap(copy);
    return *this;
  }
  // The new value is in place before the old one is released.
  Cell& operator=(Cell&& other) noexcept {
    Cell old(std::move(*this));
    tag = other.tag;
    word = other.word;
    other.tag = Tag::Word;
    other.word = 0;
    return *this;
  }
  ~Cell() {
    if (tag >= Tag::Ref && tag <= Tag::List) drop_();
  }
  void swap(Cell& other) noexcept {
    std::swap(tag, other.tag);
    std::swap(word, other.word);
  }

  const std::string& str() const { return text->text; }
  bool isNil() const { return tag != Tag::Ref || object == nullptr; }
  // Whether releasing the cell would release nothing: a number, Nil, a ByRef's address.
  bool ownsNothing() const { return tag == Tag::Ref ? object == nullptr : (tag < Tag::Ref || tag > Tag::List); }

 private:
  void share_() {
    switch (tag) {
      case Tag::Ref:
        if (object != nullptr) cellHost().lock(object);
        break;
      case Tag::Text:
        ++text->shares;
        break;
      case Tag::List:
        ++list->shares;
        break;
      default:
        break;
    }
  }
  void drop_() noexcept;
};

}  // namespace interpreter
