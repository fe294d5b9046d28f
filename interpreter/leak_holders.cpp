// See leak_holders.h.
#include "interpreter/leak_holders.h"

#include <algorithm>

#include "interpreter/names.h"

namespace interpreter {
namespace {

constexpr size_t kHoldersShown = 3;  // per link; then "and N others"
constexpr size_t kLinksShown = 20;   // per chain
constexpr int kArrayDepth = 64;      // arrays within arrays walked

const host::PropertyInfo* property_(const host::ClassInfo& cls, const char* name) {
  for (const host::PropertyInfo& p : cls.properties)
    if (sameName(p.name, name)) return &p;
  return nullptr;
}

const host::MethodInfo* walker_(const host::ClassInfo& cls) {
  for (const host::MethodInfo& m : cls.methods)
    if (sameName(m.name, "ListAll") && m.params.empty() && m.resultType == host::Type::Object) return &m;
  return nullptr;
}

}  // namespace

// All the walking happens here, and explain only reads what was noted. Walking a container calls
// into the plugin, which can destroy objects further down the list, so each one is checked again
// just before its turn.
LeakHolders::LeakHolders(host::Host& host, Runtime& runtime, const std::vector<host::Obj>& alive)
    : host_(host), runtime_(runtime) {
  for (host::Obj o : alive) {
    if (!host_.alive(o)) continue;
    if (const Instance* instance = runtime_.instanceOf(o)) walkInstance_(o, *instance);
    else walkContainer_(o);
  }
}

// A program object holds what its properties hold; the fields of a class come after its
// bases' (ClassDef::firstField).
void LeakHolders::walkInstance_(host::Obj o, const Instance& instance) {
  // The fields of all levels lie in one row, so the level that owns index i has to be searched
  // for. If a base has 2 fields and the derived class starts at 2, index 3 is the derived class's
  // fields[1].
  for (size_t i = 0; i < instance.fields.size(); ++i) {
    std::string name;
    for (const ClassDef* c = instance.cls; c != nullptr && name.empty(); c = c->base)
      if (i >= c->firstField && i < c->firstField + c->fields.size()) name = c->fields[i - c->firstField].name;
    walkCell_(o, instance.fields[i], "property " + name, 0);
  }
}

// Reads the program's own cells, which hands out no reference, so nothing is released here, unlike
// in noteHanded_. The prefix is added at depth 0 only, so nested arrays do not pile up "an element
// of".
void LeakHolders::walkCell_(host::Obj holder, const Cell& cell, const std::string& role, int depth) {
  if (cell.tag == Cell::Tag::Ref && cell.object != nullptr) {
    note_(cell.object, holder, role);
  } else if (cell.tag == Cell::Tag::List && cell.list != nullptr && depth < kArrayDepth) {
    const std::string inArray = depth == 0 ? "an element of " + role : role;
    for (const Cell& item : cell.list->items) walkCell_(holder, item, inArray, depth + 1);
  }
}

// A container of the plugin's, walked by its own reader: what each step hands out is held
// by the container. A reader with an Owner holds that too.
void LeakHolders::walkContainer_(host::Obj o) {
  const host::ClassInfo* cls = host_.findClass(host_.classOf(o));
  if (cls == nullptr) return;
  if (const host::PropertyInfo* owner = property_(*cls, "Owner"); owner && owner->type == host::Type::Object)
    noteHanded_(o, host_.getResolved(o, *owner), "its Owner");
  const host::MethodInfo* listAll = walker_(*cls);
  if (listAll == nullptr) return;
  host::Value reader = host_.callResolved(o, *listAll, {});  // a new reference, released below
  if (reader.isNil()) return;
  host::Obj r = reader.object();
  const host::ClassInfo* rc = host_.findClass(host_.classOf(r));
  const host::MethodInfo* moveNext = nullptr;
  if (rc != nullptr)
    for (const host::MethodInfo& m : rc->methods)
      if (sameName(m.name, "MoveNext") && m.params.empty()) moveNext = &m;
  // moveNext is only set when rc is not null, so rc can be dereferenced below without another
  // test.
  if (moveNext != nullptr) {
    const host::PropertyInfo* key = property_(*rc, "Key");
    const host::PropertyInfo* objectKey = property_(*rc, "ObjectKey");
    const host::PropertyInfo* value = property_(*rc, "Value");
    const host::PropertyInfo* objectValue = property_(*rc, "ObjectValue");
    bool isMap = value != nullptr || objectValue != nullptr;  // else a set: its keys are members
    // Done after isMap is decided: a container whose Value is a number is still reported as a map,
    // but its values hold no object and are not read.
    if (value != nullptr && value->type != host::Type::Object) value = nullptr;
    // MoveNext runs plugin code that may destroy the reader, so it is checked before every step. A
    // zero result ends the walk.
    while (host_.alive(r) && host_.callResolved(r, *moveNext, {}).word != 0) {
      // the key: an object (borrowed for its name while the reader's reference lasts) or a number
      host::Value keyObject{};
      std::string keyText;
      if (key != nullptr && key->type == host::Type::Object) keyObject = host_.getResolved(r, *key);
      else if (objectKey != nullptr) keyObject = host_.getResolved(r, *objectKey);
      if (keyObject.isNil() && key != nullptr && key->type != host::Type::Object)
        keyText = std::to_string(host_.getResolved(r, *key).word);
      if (isMap) {
        host::Value v = value != nullptr ? host_.getResolved(r, *value) : host::Value{};
        if (v.isNil() && objectValue != nullptr) v = host_.getResolved(r, *objectValue);
        // The key's label has to be taken before noteHanded_ below gives the key's reference back.
        // A key that is its own value is worded "value under itself".
        if (!keyObject.isNil())
          keyText = keyObject.word == v.word ? "itself" : runtime_.label(keyObject.object());
        noteHanded_(o, v, "value under " + keyText);
      }
      noteHanded_(o, keyObject, isMap ? "a key" : "a member");
    }
  }
  host_.release(r);
}

// Each object read from a getter came with a reference of its own, which is given back once the
// holding is noted; otherwise the walk would add to the counts it is explaining. Numbers and Nil
// are let through without effect, so callers need not test for them.
void LeakHolders::noteHanded_(host::Obj holder, host::Value handed, const std::string& role) {
  if (handed.type != host::Type::Object || handed.isNil()) return;
  note_(handed.object(), holder, role);
  host_.release(handed.object());
}

// One holder is named once, with every way it holds the object: "(a key, value under itself)".
void LeakHolders::note_(host::Obj held, host::Obj holder, const std::string& role) {
  // The entry is made on first use and gets a holding at once, so a list found in holders_ is
  // never empty; explain relies on that when it takes front().
  std::vector<Holding>& list = holders_[held];
  for (Holding& h : list)
    if (h.holder == holder) {
      h.role += ", " + role;
      return;
    }
  list.push_back({holder, role});
}

// Follows the first holder of each object upwards until one has no known holder, one comes up
// again, or the limit is reached. If A and B hold each other, the text for A names B, then A, and
// ends in ": a cycle". The result is empty when nothing is known to hold o.
std::string LeakHolders::explain(host::Obj o) {
  std::string text;
  std::vector<host::Obj> chain{o};
  for (host::Obj at = o;;) {
    auto found = holders_.find(at);
    if (found == holders_.end()) break;
    const std::vector<Holding>& held = found->second;
    text += (text.empty() ? "" : "; ") + runtime_.label(at) + " is held by ";
    // " and " goes before the last name only when all holders fit. With 5 holders three names are
    // joined by commas and the next line adds " and 2 others".
    for (size_t i = 0; i < held.size() && i < kHoldersShown; ++i)
      text += (i == 0 ? "" : i + 1 == held.size() ? " and " : ", ") + runtime_.label(held[i].holder) + " (" +
              held[i].role + ")";
    if (held.size() > kHoldersShown) text += " and " + std::to_string(held.size() - kHoldersShown) + " others";
    at = held.front().holder;
    // The whole chain is searched, not just its start, since the repeated object may be one
    // further up: A held by B, B by C, C by B.
    if (std::find(chain.begin(), chain.end(), at) != chain.end()) {
      text += ": a cycle";
      break;
    }
    // The chain starts with o itself, so the text stops after kLinksShown objects have been
    // explained.
    if (chain.size() == kLinksShown) {
      text += "; ...";
      break;
    }
    chain.push_back(at);
  }
  return text;
}

}  // namespace interpreter
