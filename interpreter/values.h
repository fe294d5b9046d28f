// The values a program computes with, and the one reference a value holds on a host
// object. Integer is signed 32-bit, UInt32 unsigned 32-bit (both kept as their 32-bit
// word, arithmetic wrapping as the host language's does), Boolean, String, Double (what
// `/` gives) and Object, which is a host object or Nil.
//
// Reference rule, what must stay true: every Value of kind Object that is not Nil owns
// exactly one reference on its object, released when the Value goes. A variable's value,
// a call's result, a temporary argument: each is one Value and so one reference. Copying
// a value (reading a variable) adds a reference; moving it passes the reference on.
#pragma once

#include <cstdint>
#include <string>

#include "host/host.h"

namespace interpreter {

enum class Kind { Integer, UInt32, Boolean, String, Double, Object };

// One reference on a host object (or none, for Nil).
class Ref {
 public:
  Ref() = default;
  // Steals o's reference.
  Ref(host::Host& host, host::Obj o) : host_(&host), object_(o) {}
  Ref(Ref&& other) noexcept : host_(other.host_), object_(other.object_) {
    other.object_ = nullptr;
  }
  Ref& operator=(Ref&& other) noexcept;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  // Releases the reference, unless the object is already destroyed: the plugin released a
  // reference it did not own, which the evaluator reports on its own.
  ~Ref() { reset(); }

  host::Obj get() const { return object_; }
  bool isNil() const { return object_ == nullptr; }
  void reset();
  // A second reference on the same object; adds one.
  Ref share() const;

 private:
  host::Host* host_ = nullptr;
  host::Obj object_ = nullptr;
};

struct Value {
  Value() = default;
  explicit Value(Kind k, uint32_t w = 0) : kind(k), word(w) {}

  Kind kind = Kind::Integer;
  uint32_t word = 0;   // Integer and UInt32 as their bits; Boolean as 1 or 0
  double number = 0;   // Double
  std::string text;    // String
  Ref object;          // Object; Nil when empty

  static Value integer(int32_t n) { return Value(Kind::Integer, static_cast<uint32_t>(n)); }
  static Value uint32(uint32_t n) { return Value(Kind::UInt32, n); }
  static Value boolean(bool b) { return Value(Kind::Boolean, b ? 1u : 0u); }
  static Value string(std::string s) {
    Value v(Kind::String);
    v.text = std::move(s);
    return v;
  }
  static Value real(double d) {
    Value v(Kind::Double);
    v.number = d;
    return v;
  }
  static Value objectValue(Ref r) {
    Value v(Kind::Object);
    v.object = std::move(r);
    return v;
  }
  static Value nil() { return Value(Kind::Object); }

  bool truth() const { return word != 0; }
  int32_t asInteger() const { return static_cast<int32_t>(word); }
  bool isNumber() const {
    return kind == Kind::Integer || kind == Kind::UInt32 || kind == Kind::Double;
  }
  // The value as a mathematical number, for comparisons and Double arithmetic.
  double asDouble() const;
  // A copy; shares the object (adds a reference).
  Value copy() const;
};

// A declared type: the kind, and for objects the class ("" for Object, which takes any).
struct Type {
  Kind kind = Kind::Integer;
  std::string className;
};

std::string typeText(const Type& type);

// The zero of a type: 0, False, "", Nil.
Value defaultValue(const Type& type);

// Decimal for integers (UInt32 unsigned), True/False, the string itself; a Double with up
// to 7 significant digits. Objects are the evaluator's to name.
std::string printedScalar(const Value& v);

}  // namespace interpreter
