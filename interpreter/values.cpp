// See values.h.
#include "interpreter/values.h"

#include <cstdio>

namespace interpreter {

Ref& Ref::operator=(Ref&& other) noexcept {
  if (this != &other) {
    // Take the new reference first: releasing the old one may destroy objects, and the
    // new one must not be among them.
    host::Host* host = other.host_;
    host::Obj object = other.object_;
    // Emptied before reset, so that if the release destroys whatever holds other, its destructor
    // finds nothing to release.
    other.object_ = nullptr;
    reset();
    host_ = host;
    object_ = object;
  }
  return *this;
}

// The field is cleared before the release, so a call that comes back to this Ref while objects are
// being destroyed cannot release the same reference twice.
void Ref::reset() {
  host::Obj o = object_;
  object_ = nullptr;
  if (o == nullptr || host_ == nullptr) return;
  try {
    if (host_->alive(o)) host_->release(o);
  } catch (...) {
    // release throws only for an object the host never made, which no Ref holds.
  }
}

// The constructor takes over a reference without adding one, so the lock must come first to supply
// the one the new Ref will release. Nil shares as an empty Ref.
Ref Ref::share() const {
  if (object_ == nullptr) return {};
  host_->lock(object_);
  return Ref(*host_, object_);
}

// The same word reads differently by kind: with all 32 bits set, Integer gives -1 and UInt32 gives
// 4294967295. Kinds that are not numbers give 0.
double Value::asDouble() const {
  switch (kind) {
    case Kind::Integer:
      return asInteger();
    case Kind::UInt32:
      return word;
    case Kind::Double:
      return number;
    default:
      return 0;
  }
}

// Ref cannot be copied, so Value has no implicit copy and each field is carried over by hand; a
// field added to Value must be added here too.
Value Value::copy() const {
  Value v(kind, word);
  v.number = number;
  v.text = text;
  v.object = object.share();
  return v;
}

std::string typeText(const Type& type) {
  switch (type.kind) {
    case Kind::Integer:
      return "Integer";
    case Kind::UInt32:
      return "UInt32";
    case Kind::Boolean:
      return "Boolean";
    case Kind::String:
      return "String";
    case Kind::Double:
      return "Double";
    case Kind::Object:
      // An empty class name stands for Object itself.
      return type.className.empty() ? "Object" : type.className;
  }
  return "?";
}

Value defaultValue(const Type& type) {
  switch (type.kind) {
    case Kind::Integer:
      return Value::integer(0);
    case Kind::UInt32:
      return Value::uint32(0);
    case Kind::Boolean:
      return Value::boolean(false);
    case Kind::String:
      return Value::string("");
    case Kind::Double:
      return Value::real(0);
    case Kind::Object:
      return Value::nil();
  }
  return Value::nil();
}

std::string printedScalar(const Value& v) {
  switch (v.kind) {
    case Kind::Integer:
      return std::to_string(v.asInteger());
    case Kind::UInt32:
      return std::to_string(v.word);
    case Kind::Boolean:
      return v.truth() ? "True" : "False";
    case Kind::String:
      return v.text;
    case Kind::Double: {
      char text[32];
      // Seven significant digits, trailing zeros dropped: 2.0 prints as 2, a third as 0.3333333,
      // and 12345678 as 1.234568e+07.
      std::snprintf(text, sizeof text, "%.7g", v.number);
      return text;
    }
    case Kind::Object:
      // A live object gives an empty string, which leaves naming it to the caller.
      return v.object.isNil() ? "Nil" : "";
  }
  return "";
}

}  // namespace interpreter
