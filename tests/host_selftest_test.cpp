// The substitute host's own strictness: every check the behaviour tests lean on must be
// able to fail. Each case provokes one fault on purpose, through the real plugin where it
// can, through the probe plugin (tests/support/probe_plugin) where only a misbehaving
// plugin could commit it, and proves that the host reports it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <source_location>
#include <string>
#include <vector>

#include "host/declaration_parser.h"
#include "host/test_host.h"
#include "tests/support/failing_malloc.h"
#include "tests/support/plugin_test.h"

namespace {

using host::Obj;
using host::Value;

// The count word lies 12 bytes into an object. The reference gives direct access to it, past the
// host's own locks and releases, so a test that changes it must put a fitting count back before it
// releases the object normally.
int32_t& countOf(Obj o) { return *reinterpret_cast<int32_t*>(static_cast<char*>(o) + 12); }

// Looks for part as a plain substring, so a test can name the telling words of a fault and leave
// out the parts that vary. An empty list gives false.
bool anyContains(const std::vector<std::string>& texts, const std::string& part) {
  for (const std::string& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

// Puts each text on a line of its own for a failure message; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += t + "\n";
  return all;
}

// One matching fault is enough; other faults in the list do not fail the check. The default
// argument is evaluated where expectFault is called, so where holds the caller's line.
void expectFault(const std::vector<std::string>& faults, const std::string& part,
                 std::source_location where = std::source_location::current()) {
  // ADD_FAILURE_AT reports at the caller's line instead of this one, which would be the same for
  // every test that uses the helper.
  if (!anyContains(faults, part))
    ADD_FAILURE_AT(where.file_name(), where.line())
        << "no fault mentions \"" << part << "\"; the faults:\n"
        << joined(faults);
}

// ---- the default failure handler stops the process ---------------------------------------

TEST(HostDeathTest, ReleaseOfADestroyedObjectAborts) {
  // EXPECT_DEATH runs the block in a child process and matches the text against what the child
  // writes to stderr. The Host is made inside the block and no collectFaults surrounds it, so the
  // default handler is the one that meets the second release.
  EXPECT_DEATH(
      {
        host::Host h;
        h.start();
        Obj o = h.newObject();
        h.release(o);
        h.release(o);
      },
      "the host's release on destroyed Object");
}

// The second release goes through the plugin's own VuUnlock0, so the message must name the entry
// the plugin called instead of the host's release.
TEST(HostDeathTest, PluginReleaseOfADestroyedObjectAborts) {
  EXPECT_DEATH(
      {
        host::Host h;
        h.start();
        Obj o = h.newObject();
        h.release(o);
        h.symbolAs<void(Obj)>("VuUnlock0")(o);
      },
      "\"REALUnlockObject\" on destroyed Object");
}

// ---- counts, poison, guards ------------------------------------------------------------------

class HostSelfTest : public PluginTest {};

TEST_F(HostSelfTest, CountGoingNegativeIsCaught) {
  Obj o = object();
  // VuUnlockReal is a variable in the plugin that holds a function pointer, so the symbol's
  // address is dereferenced once to get the function to call.
  auto hostRelease = *host.symbolAs<void (*)(Obj)>("VuUnlockReal");
  // With the count forced to 0 on a living object, one more release would take it to -1.
  countOf(o) = 0;
  auto faults = collectFaults([&] { hostRelease(o); });
  expectFault(faults, "below zero");
  // The refused release must leave the word at 0 and must not destroy the object.
  EXPECT_EQ(countOf(o), 0);
  expectAlive(o);
  // Restores the one reference that object() gave, so that the release below brings the count from
  // 1 to 0 and destroys the object in the ordinary way.
  countOf(o) = 1;
  host.release(o);
}

TEST_F(HostSelfTest, WriteIntoADestroyedObjectIsCaught) {
  auto vuLock = host.symbolAs<Obj(Obj)>("VuLock");
  Obj map = make("ObjectMap");
  Obj o = object();
  host.release(o);
  vuLock(o);  // a lock in place on a stale pointer
  // The next crossing into the plugin finds it, and so does the explicit check.
  auto faults = collectFaults([&] { host.get(map, "Count"); });
  // The lock raised the count word in the dead object's memory, and that word starts at byte 12,
  // so this is where the poison no longer matches.
  expectFault(faults, "after its destruction: byte 12 (its count word");
  // A second object gives the explicit check damage of its own, so the result does not depend on
  // how the host treats damage that the crossing has already reported.
  Obj other = object();
  host.release(other);
  vuLock(other);
  expectFault(collectFaults([&] { host.checkPoison(); }), "after its destruction");
  host.release(map);
}

TEST_F(HostSelfTest, WriteOutsideTheDataIsCaught) {
  struct Case {
    int offset;
    const char* fault;
  };
  // Offsets count from the start of the data, which is 4 bytes long here: offset 4 is byte 0 past
  // the end and offset 11 is byte 7 past it (11 - 4). Going down, -1 lies just before the data and
  // -9 reaches back into the header.
  const Case cases[] = {{4, "byte 0 past the end of its 4 bytes of data"},
                        {11, "byte 7 past the end"},
                        {-1, "before its data"},
                        {-9, "its header"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // Each case gets a new map, so damage from one case cannot be taken for that of the next.
    Obj map = make("ObjectMap");
    uint8_t& byte = host.dataOf(map)[c.offset];
    uint8_t saved = byte;
    // Flipping one bit changes the byte whatever it held; writing a fixed value could happen to
    // match what was there.
    byte ^= 1;
    expectFault(collectFaults([&] { host.checkPoison(); }), c.fault);
    // The byte must be back before the release, which would otherwise meet the same damage outside
    // collectFaults.
    byte = saved;
    host.release(map);
  }
}

// The pointer is used after the release on purpose: the host still knows the destroyed object and
// its class, and can name both. A method call and a property read are checked separately.
TEST_F(HostSelfTest, CallOnADestroyedObjectIsCaught) {
  Obj map = make("ObjectMap");
  host.release(map);
  expectFault(collectFaults([&] { host.call(map, "Dispose"); }), "on destroyed ObjectMap");
  expectFault(collectFaults([&] { host.get(map, "Count"); }), "on destroyed ObjectMap");
}

// ---- the leak check -------------------------------------------------------------------------

TEST_F(HostSelfTest, LeakCheckSeesEveryDifference) {
  Obj kept = object();
  // From here on, kept with its 1 reference counts as the expected state, and leaks() lists what
  // differs from it.
  recordBaseline();
  EXPECT_TRUE(leaks().empty()) << joined(leaks());

  // An object that the baseline does not know is reported with the count it has now.
  Obj leaked = object();
  expectFault(leaks(), "leaked with 1 reference(s)");
  host.release(leaked);

  // An object in the baseline is compared by its count, so an extra reference shows although no
  // new object exists.
  host.lock(kept);
  expectFault(leaks(), "has 2 reference(s); it had 1");
  host.release(kept);

  // Strings are tallied apart from objects, so one left alive needs its own check and its own
  // release call.
  void* text = host.newString("left behind");
  expectFault(leaks(), "host string(s) alive");
  host.unlockString(text);
  EXPECT_TRUE(leaks().empty()) << joined(leaks());

  // The comparison works in the other direction too: an object that the baseline expects and that
  // is gone counts as a difference.
  host.release(kept);
  expectFault(leaks(), "was destroyed");
  // Makes the state without kept the new baseline, so a later comparison does not miss the object
  // destroyed on purpose.
  recordBaseline();
}

// ---- declarations -------------------------------------------------------------------------

// A declaration in a compact form: name(param:Kind=default, assigns param:Kind) -> Kind.
std::string summary(const host::MethodInfo& m) {
  std::string text = m.name + "(";
  for (size_t i = 0; i < m.params.size(); ++i) {
    const host::Param& p = m.params[i];
    text += (i ? ", " : "") + std::string(p.assigns ? "assigns " : "") + p.name + ":" +
            host::typeName(p.type);
    // The default is printed as its raw unsigned 32-bit word, whatever the parameter's kind: true
    // gives 1, nil gives 0, and -2 gives 4294967294, which is 2^32 - 2.
    if (p.hasDefault) text += "=" + std::to_string(p.defaultWord);
  }
  text += ")";
  if (m.resultType != host::Type::Nothing) text += " -> " + host::typeName(m.resultType);
  // The class name follows for object results alone, so "as ObjectMapReader" reads "Object
  // ObjectMapReader" and a plain "as Object" reads "Object Object". A parameter's class is not
  // shown: "Other as SetOfObjects" becomes Other:Object.
  if (!m.resultTypeName.empty() && m.resultType == host::Type::Object)
    text += " " + m.resultTypeName;
  return text;
}

TEST(DeclarationParser, ReadsEveryForm) {
  struct Case {
    const char* declaration;
    const char* summary;
  };
  // The rows cover type names in any letter case, spaces in odd places, the assigns form, and
  // defaults written as a word, a negative number, a hexadecimal number (&h10 is 16) and nil.
  // Parameter names keep the spelling of the declaration.
  const Case cases[] = {
      {"Dispose()", "Dispose()"},
      {"RAMUsed() as UInt32", "RAMUsed() -> UInt32"},
      {"MoveNext() as boolean", "MoveNext() -> Boolean"},
      {"ListAll() as ObjectMapReader", "ListAll() -> Object ObjectMapReader"},
      {"Key(jump as uint32=1) as Object", "Key(jump:UInt32=1) -> Object Object"},
      {"Value(Key as Object, Default as Object) as Object",
       "Value(Key:Object, Default:Object) -> Object Object"},
      {"KeysAnd(Other as SetOfObjects) as SetOfObjects",
       "KeysAnd(Other:Object) -> Object SetOfObjects"},
      {"HasKey(Key as Object) as Boolean", "HasKey(Key:Object) -> Boolean"},
      {"ObjectValue(Key as Uint32) as Object", "ObjectValue(Key:UInt32) -> Object Object"},
      {"ObjectValue(Key as Object, assigns Value as Object)",
       "ObjectValue(Key:Object, assigns Value:Object)"},
      {"Value(Key as UInt32, assigns Value as UInt32)", "Value(Key:UInt32, assigns Value:UInt32)"},
      {"Constructor(KeyIsObject as boolean=true, KeyShift as UInt32=0, ValueType as integer=0, "
       "Counting as boolean=false) as Object",
       "Constructor(KeyIsObject:Boolean=1, KeyShift:UInt32=0, ValueType:Integer=0, "
       "Counting:Boolean=0) -> Object Object"},
      {"  Mix ( a As INTEGER , b as Integer = -2, c as Integer=&h10, d as Object=nil )  ",
       "Mix(a:Integer, b:Integer=4294967294, c:Integer=16, d:Object=0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declaration);
    EXPECT_EQ(summary(host::parseDeclaration(c.declaration)), c.summary);
  }
}

TEST(DeclarationParser, RejectsMalformedDeclarations) {
  // Besides broken syntax, the rows pin down rules of order and range: a default must fit 32 bits,
  // which 99999999999 does not; a parameter after one with a default needs a default as well; the
  // assigns parameter comes last; and a declaration with an assigns parameter has no result.
  const char* cases[] = {
      "",
      "(x as Integer)",
      "Key",
      "Key(jump uint32)",
      "Key(jump as)",
      "Key(jump as Integer",
      "Key(x as Integer=banana)",
      "Key(x as Integer=99999999999)",
      "Key(x as Integer) Object",
      "Key(x as Integer) as Object extra",
      "Key(assigns v as Object, k as Object)",
      "Key(a as Integer=1, b as Integer)",
      "Key(assigns v as Object) as Boolean",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_THROW(host::parseDeclaration(c), host::DeclarationError);
  }
}

// ---- loading, routing and switches ----------------------------------------------------------

TEST_F(HostSelfTest, EachHostGetsAFreshLibraryAndUnloadsIt) {
  // The fixture's own Host has a copy loaded already, so the test compares with this number
  // instead of a fixed one.
  int copies = host::Host::loadedCopies();
  Obj map = make("ObjectMap");
  {
    // The inner block bounds the life of the second Host: its destructor at the closing brace must
    // unload its copy before the count is compared again.
    host::Host other;
    EXPECT_EQ(host::Host::loadedCopies(), copies + 1);
    // pREAL_GetFunc is a variable of the plugin. It is set in the fixture's running copy and still
    // null in the one not yet started, which shows that the two copies do not share their data.
    EXPECT_NE(*host.symbolAs<void*>("pREAL_GetFunc"), nullptr);
    EXPECT_EQ(*other.symbolAs<void*>("pREAL_GetFunc"), nullptr);
    // Two addresses for one symbol name mean two separately loaded images.
    EXPECT_NE(other.symbol("ObjectMapDef"), host.symbol("ObjectMapDef"));
    EXPECT_EQ(other.symbolAs<uint32_t>("ObjectMapDef")[4], 0u);  // dataOffset not yet written
    ASSERT_EQ(other.start(), 0);
    EXPECT_EQ(other.classes().size(), host.classes().size());

    // With two Hosts alive, each plugin copy's calls reach its own Host.
    Obj reader = host.call(map, "ListAll").object();
    // The reader must belong to the Host whose map was called, although the other one was started
    // later; the other's count of 0 live objects shows that nothing strayed there.
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(host.classOf(reader), "ObjectMapReader");
    EXPECT_EQ(other.liveObjects(), 0u);
    host.release(reader);
  }
  EXPECT_EQ(host::Host::loadedCopies(), copies);
  host.release(map);
}

TEST_F(HostSelfTest, DataOffsetsSeparateTheGroups) {
  // Classes in one row must share a data offset, and different rows must have different ones. The
  // first name of a row stands for the whole row.
  const std::vector<std::vector<std::string>> groups = {
      {"ObjectMap", "SparseArray", "ObjectNumbers"},
      {"ObjectMapReader", "SparseReader", "ObjectNumbersReader"},
      {"SetOfObjects"},
      {"ObjectSetReader"},
      {"NumberMap"},
      {"NumberMapReader"},
  };
  std::vector<uint32_t> offsets;
  for (const auto& group : groups) {
    for (const std::string& name : group) {
      SCOPED_TRACE(name);
      const host::ClassInfo* cls = host.findClass(name);
      ASSERT_NE(cls, nullptr);
      EXPECT_EQ(cls->dataOffset, host.findClass(group[0])->dataOffset);
      // The offset the host reports must equal the fifth 32-bit word of the plugin's own class
      // record. The record's address is kept as an integer, hence the cast through uintptr_t.
      EXPECT_EQ(reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(cls->record))[4],
                cls->dataOffset);
      // Byte 12 holds the count word (see countOf), so data placed there would overlap it.
      EXPECT_NE(cls->dataOffset, 12u);
      Obj o = make(name.c_str());
      EXPECT_EQ(host.dataOf(o), static_cast<uint8_t*>(o) + cls->dataOffset);
      host.release(o);
    }
    offsets.push_back(host.findClass(group[0])->dataOffset);
  }
  // Sorting puts equal offsets side by side, so adjacent_find reaching the end proves that all the
  // rows' offsets differ.
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end());
}

// Overloads are chosen by the kinds of the arguments, in both forms, as the host
// language's compiler chooses them; a choice that fails says how near it came.
TEST_F(HostSelfTest, OverloadsAreChosenByArgumentKinds) {
  using host::CallForm;
  using host::Type;
  using Kind = host::ProgramError::Kind;
  // One choice to make: args are the kinds of the ordinary arguments, and assigned is the kind on
  // the right of an assignment, or Nothing for a call.
  struct Case {
    const char* className;
    const char* method;
    std::vector<Type> args;
    CallForm form;
    Type assigned;
    const char* declaration;  // null: the choice fails with `kind`
    Kind kind;
  };
  const auto O = Type::Object, I = Type::Integer, U = Type::UInt32, B = Type::Boolean;
  const auto call = CallForm::Call, assign = CallForm::Assignment;
  const auto none = Type::Nothing;
  const Kind ok = Kind::UnknownClass;  // unused for a choice that succeeds
  // An Integer argument fits a UInt32 parameter, but a Boolean does not. An assignment may also
  // resolve to a declaration without an assigns parameter, as for ObjectMap.Value. The failure
  // depends on what was nearly right: an Integer key for ObjectMap has one declaration of that
  // length and gives WrongArgumentType, while a Boolean key for NumberMap has two, neither
  // fitting, and gives NoMatchingOverload.
  const Case cases[] = {
      {"NumberMap", "Value", {I}, call, none, "Value(Key as Uint32) as UInt32", ok},
      {"NumberMap", "value", {U}, call, none, "Value(Key as Uint32) as UInt32", ok},
      {"NumberMap", "Value", {O}, call, none, "Value(Key as Object) as UInt32", ok},
      {"NumberMap", "Value", {I}, assign, I, "Value(Key as UInt32, assigns Value as UInt32)", ok},
      {"NumberMap", "Value", {O}, assign, U, "Value(Key as Object, assigns Value as UInt32)", ok},
      {"NumberMap", "ObjectValue", {O}, call, none, "ObjectValue(Key as Object) as Object", ok},
      {"NumberMap", "Constructor", {}, call, none,
       "Constructor(KeyIsObject as boolean=true, KeyShift as UInt32=0, ValueType as "
       "integer=0, Counting as boolean=false) as Object",
       ok},
      {"ObjectMap", "Value", {O}, call, none, "Value(Key as Object) as Object", ok},
      {"ObjectMap", "Value", {O, O}, call, none,
       "Value(Key as Object, Default as Object) as Object", ok},
      {"ObjectMap", "Value", {O}, assign, O, "Value(Key as Object) as Object", ok},
      {"SetOfObjects", "Key", {}, call, none, "Key(jump as uint32=1) as Object", ok},
      {"SetOfObjects", "HasKey", {O}, assign, B, "HasKey(Key as Object) as Boolean", ok},
      {"ObjectMap", "Value", {I}, call, none, nullptr, Kind::WrongArgumentType},
      {"NumberMap", "Value", {B}, call, none, nullptr, Kind::NoMatchingOverload},
      {"NumberMap", "Value", {Type::Nothing}, call, none, nullptr, Kind::NoMatchingOverload},
      {"ObjectMap", "Value", {O, O, O}, call, none, nullptr, Kind::WrongArgumentCount},
      {"ObjectMap", "Value", {O, O}, assign, O, nullptr, Kind::WrongArgumentCount},
      {"ObjectMap", "Count", {}, call, none, nullptr, Kind::UnknownMethod},
      {"SetOfObjects", "Dispose", {}, assign, O, nullptr, Kind::NotAssignable},
      {"SetOfObjects", "HasKey", {O}, assign, I, nullptr, Kind::WrongArgumentType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.className) + "." + c.method);
    const host::ClassInfo* cls = host.findClass(c.className);
    ASSERT_NE(cls, nullptr);
    try {
      const host::MethodInfo& m = host::chooseOverload(*cls, c.method, c.args, c.form, c.assigned);
      EXPECT_EQ(m.declaration, c.declaration ? c.declaration : "(a failure)");
    } catch (const host::ProgramError& e) {
      EXPECT_EQ(c.declaration, nullptr) << e.what();
      // The kind is compared for expected failures alone, because rows that should succeed carry a
      // filler in that field.
      if (c.declaration == nullptr) {
        EXPECT_EQ(e.kind(), c.kind) << e.what();
      }
    }
  }
}

// The host's lookups by name compare as the language does, without regard to case, and
// hand back the records' own spelling: a program runner asks them rather than scanning.
TEST_F(HostSelfTest, ClassesAndMembersAreFoundInAnyCaseOfTheirNames) {
  const host::ClassInfo* cls = host.findClass("ObjectMap");
  ASSERT_NE(cls, nullptr);
  // Comparing pointers shows that both spellings lead to the same record and not to an equal copy.
  EXPECT_EQ(host.findClass("objectMAP"), cls);
  // A name that merely begins with a class's name must not match.
  EXPECT_EQ(host.findClass("ObjectMaps"), nullptr);
  const host::PropertyInfo* count = host::findProperty(*cls, "COUNT");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->name, "Count");
  const host::MethodInfo* value = host::findMethod(*cls, "value");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->name, "Value");
  // Methods and properties are looked up apart: Count is a property here and Value a method, and
  // neither lookup finds the other's name.
  EXPECT_EQ(host::findMethod(*cls, "Count"), nullptr);
  EXPECT_EQ(host::findProperty(*cls, "Value"), nullptr);
}

// A refused count is worded as a program runner words it for its own routines
// (argumentCountText): the counts that would do, then the count given.
TEST_F(HostSelfTest, ARefusedArgumentCountSaysWhichCountsWouldDo) {
  const host::ClassInfo* cls = host.findClass("ObjectMap");
  ASSERT_NE(cls, nullptr);
  const std::vector<host::Type> three(3, host::Type::Object);
  try {
    // ObjectMap has a Value with one argument and another with two, which is where "1 or 2" in the
    // message comes from. The line after this is reached when nothing was thrown.
    host::chooseOverload(*cls, "Value", three);
    ADD_FAILURE() << "three arguments chosen";
  } catch (const host::ProgramError& e) {
    EXPECT_STREQ(e.what(), "ObjectMap.Value takes 1 or 2 arguments, not 3");
  }
  const host::MethodInfo& one = host::chooseOverload(*cls, "Value", {host::Type::Object});
  Obj map = host.create("ObjectMap");
  try {
    // With the declaration already chosen, the message names that declaration and its own count,
    // and does not mention the overload that would take two arguments.
    host.call(map, one, {host::obj(map), host::obj(map)});
    ADD_FAILURE() << "two arguments passed to " << one.declaration;
  } catch (const host::ProgramError& e) {
    EXPECT_EQ(e.what(), "ObjectMap." + one.declaration + " takes 1 argument, not 2");
  }
  host.release(map);
  // Marks a list of counts that has no open end, in contrast to the rows where every count from
  // orMore upwards is accepted.
  const size_t none = host::kNoMoreArguments;
  struct Case {
    std::vector<size_t> counts;
    size_t orMore;
    const char* text;
  };
  // Three or more counts in a row shrink to a range ("0 to 3"), while two stay "0 or 1". An open
  // end swallows the counts that adjoin it; a gap keeps them apart, as with 0 and "2 or more",
  // where 1 is not allowed.
  const Case cases[] = {
      {{}, none, "no arguments"},
      {{0}, none, "no arguments"},
      {{1}, none, "1 argument"},
      {{0, 1}, none, "0 or 1 arguments"},
      {{0, 2, 3}, none, "0, 2 or 3 arguments"},
      {{0, 1, 2, 3}, none, "0 to 3 arguments"},
      {{}, 1, "1 or more arguments"},
      {{0}, 2, "0 or 2 or more arguments"},
      {{1, 2}, 3, "1 or more arguments"},  // 1, 2 and from 3 on: from 1 on
      {{1, 4}, 3, "1 or 3 or more arguments"},  // 4 is among "3 or more"
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::argumentCountText(c.counts, c.orMore), c.text);
}

TEST_F(HostSelfTest, FailNextCreateInstanceAnswersNilThatOften) {
  // VuNew is called directly, so the nil from the refused creation can be seen as the plugin
  // passes it on.
  auto vuNew = host.symbolAs<Obj(void*)>("VuNew");
  void* record = host.symbol("ObjectMapDef");
  host.failNextCreateInstance(2);
  EXPECT_EQ(vuNew(record), nullptr);
  EXPECT_EQ(vuNew(record), nullptr);
  Obj map = vuNew(record);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(host.classOf(map), "ObjectMap");
  expectRefs(map, 1);
  host.release(map);
  // The two refused requests are counted along with the one that succeeded.
  EXPECT_EQ(host.calls("CreateInstance"), 3);
}

TEST_F(HostSelfTest, SetMissingHidesAnEntryFromTheResolver) {
  auto getFunc = host.symbolAs<void*(const char*)>("REAL_GetFunc");
  // Drops the names logged before this point, so that the exact comparison at the end sees just
  // the three lookups made here.
  host.clearLogs();
  host.setMissing("REALYieldToRB");
  EXPECT_EQ(getFunc("REALYieldToRB"), nullptr);
  host.setMissing("REALYieldToRB", false);
  EXPECT_NE(getFunc("REALYieldToRB"), nullptr);
  EXPECT_EQ(getFunc("NoSuchEntry"), nullptr);
  // The log records what was asked, in order, whatever the answer: a hidden entry, the same entry
  // found, and a name that does not exist.
  EXPECT_EQ(host.resolverLog(),
            (std::vector<std::string>{"REALYieldToRB", "REALYieldToRB", "NoSuchEntry"}));
}

TEST_F(HostSelfTest, FailingMallocRefusesThePluginOnly) {
  auto zalloc = host.symbolAs<void*(uint32_t)>("BraxZalloc_");
  // The plugin's operator new, inside its own copy of libstdc++, comes here too.
  Obj map = make("ObjectMap");
  Obj key = object();
  // The difference across the next assignment shows that the plugin's allocations really pass
  // through the counted malloc; without that, the refusals below would prove nothing.
  size_t before = failing_malloc::requests();
  host.assign(map, "Value", {host::obj(key)}, host::obj(key));
  EXPECT_GT(failing_malloc::requests(), before);

  failing_malloc::refuse(0);
  std::vector<int> hostMemory(1000);  // the test's own request goes through
  Obj plain = object();               // and so does the host's
  EXPECT_EQ(failing_malloc::refused(), 0u);
  // The same refusal that let the vector and the host's object through stops the plugin's request,
  // and the counter moves from 0 to 1.
  EXPECT_EQ(zalloc(24), nullptr);
  EXPECT_EQ(failing_malloc::refused(), 1u);

  // With these arguments the first request for 24 bytes passes and the second is refused.
  failing_malloc::refuse(24, 1);
  void* first = zalloc(24);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(zalloc(24), nullptr);
  // No object owns this block, so the test has to give it back itself.
  std::free(first);
  host.release(plain);
  host.release(key);
  host.release(map);
}

// A fault fixed in the host: the vector of arguments for a destructor was built while the
// plugin counted as running, so its allocation was charged to (and refusable as) the
// plugin's, and a refusal threw std::bad_alloc out of a host entry into plugin frames.
TEST_F(HostSelfTest, HostAllocationAroundAPluginDestructorIsNotThePlugins) {
  Obj set = make("SetOfObjects");
  Obj reader = host.call(set, "ListAll").object();
  // Both counters are read after the set and reader are made, so what follows is measured against
  // the two releases alone.
  size_t frees = failing_malloc::frees();
  size_t requests = failing_malloc::requests();
  failing_malloc::refuse(0);
  host.release(reader);  // its destructor releases the set, whose destructor runs too
  host.release(set);
  // With refuse(0) in force, a single host allocation charged to the plugin would show up here as
  // refused and below as one request more. The frees must stand still as well, or memory would be
  // given back on the plugin's account that it never asked for.
  EXPECT_EQ(failing_malloc::refused(), 0u);
  EXPECT_EQ(failing_malloc::requests(), requests);
  EXPECT_EQ(failing_malloc::frees(), frees);
  expectDestroyed(set);
}

// A fault fixed in the host: an onDestroy hook that threw unwound out of "REALUnlockObject"
// through the plugin's frames, in the middle of the set's destructor.
TEST_F(HostSelfTest, HookThatThrowsIsReportedInsteadOfUnwindingThroughThePlugin) {
  Obj set = make("SetOfObjects");
  Obj o = object([](Obj) { throw std::runtime_error("from the hook"); });
  host.assign(set, "HasKey", {host::obj(o)}, host::boolean(true));
  // The set now holds the last reference, so o dies, and its hook throws, inside the set's
  // destructor.
  host.release(o);
  expectFault(collectFaults([&] { host.release(set); }), "threw: from the hook");
  // Both objects must be gone: the exception may cut short neither the death of o nor the rest of
  // the set's destructor.
  expectDestroyed(o);
  expectDestroyed(set);
}

// ---- what only a misbehaving plugin does: the probe -----------------------------------------

class ProbeTest : public PluginTest {
 protected:
  // Loads the probe in place of the real plugin, so the tests of this fixture find the class Probe
  // and not the maps and sets.
  ProbeTest() : PluginTest(PROBE_PLUGIN_PATH) {}
};

TEST_F(ProbeTest, ArgumentsGoInOrderWithTheirDefaults) {
  Obj p = make("Probe");
  // Mix gives each argument a decimal digit of its own, the first being the units. With 1 passed
  // and the defaults 2 to 6 the result is 654321, so a swapped or missing argument shows in its
  // digit.
  EXPECT_EQ(host.call(p, "Mix", {host::i32(1)}).word, 654321u);
  // 9 and 8 replace the two lowest digits, and the defaults 3 to 6 fill the rest. The UInt32
  // passed for an Integer parameter is accepted.
  EXPECT_EQ(host.call(p, "Mix", {host::i32(9), host::u32(8)}).word, 654389u);
  EXPECT_EQ(host.call(p, "mix",
                      {host::i32(1), host::i32(1), host::i32(1), host::i32(1), host::i32(1),
                       host::i32(1)})
                .word,
            111111u);
  host.release(p);
}

// Mistakes of the program throw a ProgramError of their own kind, and the plugin is not
// called.
TEST_F(ProbeTest, MistakesOfTheProgramThrowTheirKind) {
  using Kind = host::ProgramError::Kind;
  Obj p = make("Probe");
  Obj q = make("Probe");
  Obj plain = object();
  // Its address serves as a pointer to something that is not an object of this host.
  int local = 0;
  struct Case {
    const char* what;
    std::function<void()> action;
    Kind kind;
    // The index, from 0, of the argument at fault, or -1 when the mistake is not about one
    // argument: a Boolean as the second argument of Mix gives 1.
    int argument;
  };
  const Case cases[] = {
      {"unknown method", [&] { host.call(p, "NoSuchMethod"); }, Kind::UnknownMethod, -1},
      {"required argument left out", [&] { host.call(p, "Mix"); }, Kind::WrongArgumentCount, -1},
      {"too many arguments", [&] { host.call(p, "Forget", {host::i32(1)}); },
       Kind::WrongArgumentCount, -1},
      {"Boolean for Integer", [&] { host.call(p, "Mix", {host::i32(1), host::boolean(true)}); },
       Kind::WrongArgumentType, 1},
      {"Object for Integer", [&] { host.call(p, "Poke", {host::obj(plain)}); },
       Kind::WrongArgumentType, 0},
      {"no assignment form", [&] { host.assign(p, "Keep", {}, host::obj(plain)); },
       Kind::NotAssignable, -1},
      {"unknown property", [&] { host.get(p, "NoSuchProperty"); }, Kind::UnknownProperty, -1},
      {"nil instance", [&] { host.call(nullptr, "Mix", {host::i32(1)}); }, Kind::NilInstance, -1},
      {"plain object", [&] { host.call(plain, "Forget"); }, Kind::NotAnInstance, -1},
      {"foreign object", [&] { host.call(p, "Keep", {host::obj(&local)}); }, Kind::ForeignObject,
       0},
      {"unknown class", [&] { host.create("NoSuchClass"); }, Kind::UnknownClass, -1},
      {"record of another class",
       [&] {
         // The copy has the same contents as the class's own record but another address, and the
         // call must refuse it: a record is recognised by identity, not by its name.
         host::MethodInfo copy = host.findClass("Probe")->methods[0];
         host.call(q, copy);
       },
       Kind::UnknownMethod, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.action();
      ADD_FAILURE() << "no ProgramError";
    } catch (const host::ProgramError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      EXPECT_EQ(e.argument(), c.argument) << e.what();
    }
  }
  // The refused calls must not have left a reference behind on the instance.
  EXPECT_EQ(host.refs(p), 1);
  host.release(plain);
  host.release(q);
  host.release(p);
}

TEST_F(ProbeTest, BooleanResultOtherThanOneOrZeroIsCaught) {
  Obj p = make("Probe");
  EXPECT_TRUE(collectFaults([&] { host.call(p, "Truth", {host::u32(1)}); }).empty());
  // Truth returns the word it is given. 2 would pass for true in C++, but a Boolean result has to
  // be exactly 1 or 0.
  expectFault(collectFaults([&] { host.call(p, "Truth", {host::u32(2)}); }), "not 1 or 0");
  host.release(p);
}

TEST_F(ProbeTest, ResultOfAnotherClassThanDeclaredIsCaught) {
  Obj p = make("Probe");
  Obj q = make("Probe");
  Obj plain = object();
  Value same;
  EXPECT_TRUE(collectFaults([&] { same = host.call(p, "Echo", {host::obj(q)}); }).empty());
  EXPECT_EQ(same.object(), q);
  // Echo's result carries a reference of its own, so q is released once here for the result and
  // once more at the end for make.
  host.release(q);
  Value other;
  expectFault(collectFaults([&] { other = host.call(p, "Echo", {host::obj(plain)}); }),
              "declared as Probe");
  // The fault is reported, yet the call still hands back its result, and that reference has to be
  // released like any other.
  host.release(other.object());
  host.release(plain);
  host.release(q);
  host.release(p);
}

// The same through a resolved record, whose common way decides a result's checks from the
// record's shape: the defaults, the Boolean word and the declared class all still hold.
TEST_F(ProbeTest, ResolvedCallsFillDefaultsAndCheckTheirResults) {
  const host::ClassInfo& cls = *host.findClass("Probe");
  using host::Type;
  Obj p = make("Probe");
  Obj q = make("Probe");
  Obj plain = object();
  // The record is chosen with one Integer but also serves the call with two, because missing
  // arguments are filled in from the defaults at each call.
  const host::MethodInfo& mix = host::chooseOverload(cls, "Mix", {Type::Integer});
  Value one[] = {host::i32(1)};
  EXPECT_EQ(host.callResolved(p, mix, one).word, 654321u);
  Value two[] = {host::i32(9), host::i32(8)};
  EXPECT_EQ(host.callResolved(p, mix, two).word, 654389u);

  const host::MethodInfo& truth = host::chooseOverload(cls, "Truth", {Type::UInt32});
  Value yes[] = {host::u32(1)};
  Value wrong[] = {host::u32(2)};
  EXPECT_TRUE(collectFaults([&] { host.callResolved(p, truth, yes); }).empty());
  expectFault(collectFaults([&] { host.callResolved(p, truth, wrong); }), "not 1 or 0");

  // The choice looks at the kind Object and not at the class, so a plain object passes as an
  // argument and the mismatch comes to light when the result is checked against the declared
  // class.
  const host::MethodInfo& echo = host::chooseOverload(cls, "Echo", {Type::Object});
  Value probe[] = {host::obj(q)};
  Value same;
  EXPECT_TRUE(collectFaults([&] { same = host.callResolved(p, echo, probe); }).empty());
  EXPECT_EQ(same.object(), q);
  host.release(q);
  Value other[] = {host::obj(plain)};
  Value back;
  expectFault(collectFaults([&] { back = host.callResolved(p, echo, other); }),
              "declared as Probe");
  host.release(back.object());
  host.release(plain);
  host.release(q);
  host.release(p);
}

TEST_F(ProbeTest, InstanceDestroyedDuringACallOnItIsCaught) {
  Obj p = make("Probe");
  // Forget drops a reference to its own instance, and p has just the one from make, so it dies
  // during the call. For the same reason no release of p follows.
  expectFault(collectFaults([&] { host.call(p, "Forget"); }),
              "while the caller still held a reference");
  expectDestroyed(p);
}

// With the instance held by the host for the call, a plugin that drops one reference too
// many on it leaves it alive until the hold is given back, which destroys it.
TEST_F(ProbeTest, InstanceHeldForTheCallOutlivesAReleaseTooMany) {
  Obj p = make("Probe");
  const host::MethodInfo& forget = host::chooseOverload(*host.findClass("Probe"), "Forget", {});
  EXPECT_TRUE(collectFaults([&] {
                // The count goes from 1 to 2 with the hold, back to 1 when Forget drops its
                // reference, and to 0 when the hold is given back. No fault is expected, since the
                // instance outlives the plugin's code.
                host.callResolved(p, forget, {}, host::Host::Handover{true, false, 0});
              }).empty());
  expectDestroyed(p);
}

TEST_F(ProbeTest, WritesOutsideTheDataAreCaughtAtTheCall) {
  Obj p = make("Probe");
  // Poke writes one byte at the given offset into 8 bytes of data. Offset 4 is inside and is the
  // low byte of Word, which therefore reads 0x5a; offset 8 is the first byte past the end.
  EXPECT_TRUE(collectFaults([&] { host.call(p, "Poke", {host::i32(4)}); }).empty());
  EXPECT_EQ(host.get(p, "Word").word, 0x5au);
  expectFault(collectFaults([&] { host.call(p, "Poke", {host::i32(8)}); }), "byte 0 past the end");
  // The write before the data goes to a second instance, so it is not mixed up with the damage
  // already done to p.
  Obj q = make("Probe");
  expectFault(collectFaults([&] { host.call(q, "Poke", {host::i32(-1)}); }), "before its data");
  host.dataOf(p)[8] = 0xa7;  // mend the guards, so that the release sees them whole
  host.dataOf(q)[-1] = 0xc5;
  host.release(q);
  host.release(p);
}

TEST_F(ProbeTest, StandardGetterOutsideTheDataIsCaught) {
  Obj p = make("Probe");
  // Beyond is registered with a place that does not fit in the 8 bytes of data, and the host must
  // report this when the property is read, not hand out a stray word quietly.
  expectFault(collectFaults([&] { host.get(p, "Beyond"); }), "outside the class's 8 bytes");
  host.release(p);
}

TEST_F(ProbeTest, StandardGetterHandsOutAReferenceOfItsOwn) {
  Obj p = make("Probe");
  Obj o = object();
  EXPECT_TRUE(host.get(p, "Kept").isNil());
  host.call(p, "Keep", {host::obj(o)});
  Value kept = host.get(p, "Kept");
  EXPECT_EQ(kept.object(), o);
  // The two references are the test's own and the one that get handed out. Keep stores the object
  // without counting it.
  expectRefs(o, 2);
  host.release(kept.object());
  host.release(o);
  // Since Keep took no reference, o has died while the field still points to it; storing nil
  // clears the field before p is released.
  host.call(p, "Keep", {host::obj(nullptr)});
  host.release(p);
}

TEST_F(ProbeTest, ClassListingShowsWhatWasRegistered) {
  // The whole text is compared, so members must appear in this order with their declarations as
  // registered. Mix is one line of output, written here as two literals that the compiler joins.
  EXPECT_EQ(host.classListing(),
            "Probe\n"
            "  data: 8 bytes at offset 24\n"
            "  property Word as Integer\n"
            "  property Beyond as Integer\n"
            "  property Kept as Object\n"
            "  method Poke(offset as Integer)\n"
            "  method Truth(word as UInt32) as Boolean\n"
            "  method Echo(o as Object) as Probe\n"
            "  method Mix(a as Integer, b as Integer=2, c as Integer=3, d as Integer=4, "
            "e as Integer=5, f as Integer=6) as Integer\n"
            "  method Forget()\n"
            "  method Keep(o as Object)\n");
}

}  // namespace
