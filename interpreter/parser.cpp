// See parser.h. Every parse function starts at the current token and leaves the cursor
// on the first token after what it read; statements end at the end of their line (or at
// a ':').
#include "interpreter/parser.h"

#include <algorithm>
#include <cctype>

#include "interpreter/lexer.h"
#include "interpreter/names.h"

namespace interpreter {
namespace {

// Deeper nesting of blocks and expressions than any sensible program has; far less than
// what the stack holds.
constexpr int kMaxDepth = 200;
// The deepest expression tree: the parser's own nesting bounds parentheses and prefixes,
// but a chain of operators (1 + 1 + 1 ...) or of members (a.b.c ...) is read by a loop and
// grows the tree one level per link, which the checker and the tree's own destruction
// walk recursively.
constexpr int kMaxTreeDepth = 1000;

// Words of the host language this interpreter leaves out: a statement starting with one
// is refused by name.
constexpr const char* kUnsupported[] = {"Module", "Interface", "Enum", "Structure", "GoTo",
                                        "With", "Declare", "Event", "Property", "Var",
                                        "Static", "Shared", "Private", "Public", "Protected",
                                        "AddHandler", "RaiseEvent", "Extends", "Implements"};

// An error after which the parser cannot find its way: the parse ends with it.
struct Unreadable : ProgramFault {
  using ProgramFault::ProgramFault;
};

// Supplies the "found" half of the message fail_ builds. Words and symbols are quoted and numbers
// shown as written, while a string literal is only named as "a string", so its contents stay out
// of the message.
std::string describe_(const Token& t) {
  switch (t.kind) {
    case TokenKind::Word:
      return "\"" + t.text + "\"";
    case TokenKind::Integer:
    case TokenKind::Real:
      return "the number " + t.text;
    case TokenKind::String:
      return "a string";
    case TokenKind::Symbol:
      return "\"" + t.text + "\"";
    case TokenKind::EndOfLine:
      // A ':' between statements has the same token kind as a line break; only its text tells them
      // apart. if_ and lineStatements_ rely on the same test.
      return t.text == ":" ? "\":\"" : "the end of the line";
    case TokenKind::EndOfFile:
      return "the end of the program";
  }
  return "?";
}

// How tightly each operator binds, loosest first.
enum class Precedence { Or, And, Not, Compare, Concat, Add, Modulo, IntegerDivide, Multiply, Unary, Power };

constexpr Precedence tighter_(Precedence p) { return static_cast<Precedence>(static_cast<int>(p) + 1); }

// One operator of expressions: the token that is it, how tightly it binds, and what it
// builds. A binary operator's right side binds one step tighter than itself, so that
// operators of one precedence group to the left; IsA's right side is a class name, and
// ^'s a postfix expression.
struct OperatorRule {
  enum class Form { Prefix, Binary, ClassTest, Exponent };
  const char* text;
  bool word;  // a keyword, else a symbol
  Precedence precedence;
  Op op;
  Form form;
};

using Form = OperatorRule::Form;
constexpr OperatorRule kOperators[] = {
    // text   word   precedence                 op                   form
    {"Or",    true,  Precedence::Or,            Op::Or,              Form::Binary},
    {"Xor",   true,  Precedence::Or,            Op::Xor,             Form::Binary},
    {"And",   true,  Precedence::And,           Op::And,             Form::Binary},
    {"Not",   true,  Precedence::Not,           Op::Not,             Form::Prefix},
    {"IsA",   true,  Precedence::Compare,       Op::Is,              Form::ClassTest},  // op unused
    {"=",     false, Precedence::Compare,       Op::Equal,           Form::Binary},
    {"<>",    false, Precedence::Compare,       Op::NotEqual,        Form::Binary},
    {"<",     false, Precedence::Compare,       Op::Less,            Form::Binary},
    {">",     false, Precedence::Compare,       Op::Greater,         Form::Binary},
    {"<=",    false, Precedence::Compare,       Op::LessOrEqual,     Form::Binary},
    {">=",    false, Precedence::Compare,       Op::GreaterOrEqual,  Form::Binary},
    {"Is",    true,  Precedence::Compare,       Op::Is,              Form::Binary},
    {"&",     false, Precedence::Concat,        Op::Concatenate,     Form::Binary},
    {"+",     false, Precedence::Add,           Op::Add,             Form::Binary},
    {"-",     false, Precedence::Add,           Op::Subtract,        Form::Binary},
    {"Mod",   true,  Precedence::Modulo,        Op::Modulo,          Form::Binary},
    {"\\",    false, Precedence::IntegerDivide, Op::IntegerDivide,   Form::Binary},
    {"*",     false, Precedence::Multiply,      Op::Multiply,        Form::Binary},
    {"/",     false, Precedence::Multiply,      Op::Divide,          Form::Binary},
    {"-",     false, Precedence::Unary,         Op::Negate,          Form::Prefix},
    {"+",     false, Precedence::Unary,         Op::Add,             Form::Prefix},  // the operand itself
    {"^",     false, Precedence::Power,         Op::Power,           Form::Exponent},
};

class Parser {
 public:
  // The list must hold at least one token and end with EndOfFile: current_ indexes it unchecked,
  // and the loops that skip tokens stop only at that kind.
  Parser(std::vector<Token> tokens, size_t maxErrors)
      : tokens_(std::move(tokens)), maxErrors_(maxErrors) {}

  ParseResult run() {
    ParseResult r;
    try {
      topLevel_(r.program);
    } catch (const Unreadable& f) {
      // A block left open at the end after an error inside it is that error's echo.
      bool echo = !errors_.empty() && tokens_[pos_].kind == TokenKind::EndOfFile &&
                  f.position.line == tokens_[pos_].position.line &&
                  f.position.column == tokens_[pos_].position.column;
      if (!echo || errors_.empty()) errors_.push_back(f);
    } catch (const ProgramFault& f) {
      errors_.push_back(f);
    }
    if (errors_.size() > maxErrors_) {
      more_ += errors_.size() - maxErrors_;
      errors_.erase(errors_.begin() + static_cast<long>(maxErrors_), errors_.end());
    }
    r.errors = std::move(errors_);
    r.moreErrors = more_;
    return r;
  }

 private:
  // ---- the cursor
  const Token& current_() const { return tokens_[pos_]; }
  const Token& ahead_(size_t n) const {
    return tokens_[std::min(pos_ + n, tokens_.size() - 1)];
  }
  Token take_() {
    Token t = tokens_[pos_];
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }
  bool atKeyword_(const char* k) const { return isKeyword(current_(), k); }
  bool atSymbol_(const char* s) const {
    return current_().kind == TokenKind::Symbol && current_().text == s;
  }
  bool atEnd_() const {
    return current_().kind == TokenKind::EndOfLine || current_().kind == TokenKind::EndOfFile;
  }
  bool takeKeyword_(const char* k) {
    if (!atKeyword_(k)) return false;
    take_();
    return true;
  }
  bool takeSymbol_(const char* s) {
    if (!atSymbol_(s)) return false;
    take_();
    return true;
  }
  [[noreturn]] void fail_(const std::string& expected) const {
    std::string message = "expected " + expected + ", found " + describe_(current_());
    if (current_().kind == TokenKind::EndOfFile) throw Unreadable(current_().position, message);
    throw ProgramFault(current_().position, message);
  }
  void expectKeyword_(const char* k) {
    if (!takeKeyword_(k)) fail_(std::string("\"") + k + "\"");
  }
  void expectSymbol_(const char* s) {
    if (!takeSymbol_(s)) fail_(std::string("\"") + s + "\"");
  }
  void endOfStatement_() {
    if (current_().kind != TokenKind::EndOfLine) fail_("the end of the statement");
    take_();
  }
  // A name that is not a keyword.
  Token name_(const char* what) {
    if (current_().kind != TokenKind::Word || isReserved(current_().text)) fail_(what);
    return take_();
  }
  // catch_header -> [NAME [As type]] end-of-statement, after Catch or a routine's Exception
  void catchHeader_(CatchClause& c) {
    if (!atEnd_()) {
      Token v = name_("a variable name");
      c.variable = v.text;
      c.position = v.position;
      if (takeKeyword_("As")) c.type = typeName_();
    }
    endOfStatement_();
  }
  void skipLine_() {
    while (current_().kind != TokenKind::EndOfLine && current_().kind != TokenKind::EndOfFile)
      take_();
    if (current_().kind == TokenKind::EndOfLine) take_();
  }
  // Past maxErrors a fault is only counted: the parse goes on, to say how many more.
  void record_(const ProgramFault& f) {
    if (errors_.size() < maxErrors_) errors_.push_back(f);
    else ++more_;
  }
  // Reads one line's worth with `read`; a fault in it is recorded and the parser goes on
  // at the next line, unless the fault leaves it lost.
  template <class Read>
  void recovering_(Read&& read) {
    try {
      read();
    } catch (const Unreadable&) {
      throw;
    } catch (const ProgramFault& f) {
      record_(f);
      skipLine_();
      if (!blockLeftOut_.empty()) skipBlock_();
    }
  }
  // After the message for a block the language leaves out (a Module, an Interface, a
  // Private Sub...): its lines up to its End are part of that one mistake, not statements
  // of their own to report again.
  void skipBlock_() {
    std::string word;
    std::swap(word, blockLeftOut_);
    int open = 1;
    while (current_().kind != TokenKind::EndOfFile) {
      if (atKeyword_("End") && isKeyword(ahead_(1), word.c_str())) {
        --open;
      } else if (atKeyword_(word.c_str())) {
        ++open;
      }
      skipLine_();
      if (open == 0) return;
    }
  }
  // The word that closes a block opened by this line when it is one the language leaves
  // out ("Module" for Module M, "Sub" for Private Sub S()); empty for any other line.
  std::string opensLeftOut_() const {
    size_t i = 0;
    while (isKeyword(ahead_(i), "Private") || isKeyword(ahead_(i), "Public") || isKeyword(ahead_(i), "Protected") ||
           isKeyword(ahead_(i), "Shared") || isKeyword(ahead_(i), "Static"))
      ++i;
    for (const char* word : {"Module", "Interface", "Enum", "Structure", "With", "Property"})
      if (isKeyword(ahead_(i), word)) return word;
    if (i > 0)
      for (const char* word : {"Sub", "Function"})
        if (isKeyword(ahead_(i), word)) return word;
    return {};
  }

  // Counts one level of recursion for as long as it lives. Put one in each function that can
  // re-enter itself, or hostile nesting depth is limited by the stack alone. The count is shared
  // by blocks, statements and expressions.
  class Nesting {
   public:
    explicit Nesting(Parser& p) : p_(p) {
      // Level 200 is accepted and level 201 throws. A constructor that throws has no destructor
      // run, so depth_ then stays one too high, which is harmless because Unreadable ends the
      // parse.
      if (++p_.depth_ > kMaxDepth)
        throw Unreadable(p_.current_().position, "the program is nested too deeply");
    }
    ~Nesting() { --p_.depth_; }

   private:
    Parser& p_;
  };

  // ---- declarations

  // program -> {class | routine | statement NEWLINE}
  void topLevel_(Program& p) {
    // Each pass reads one class, one routine or one loose statement. Blank lines and leftover ends
    // of line are skipped first, so the branches below start on a real token.
    for (;;) {
      while (current_().kind == TokenKind::EndOfLine) take_();
      if (current_().kind == TokenKind::EndOfFile) return;
      recovering_([&] {
        if (atKeyword_("Class")) {
          // Neither class_ nor routine_ takes the end of line after its End line; the skip at the
          // top of the loop does that.
          p.classes.push_back(class_());
        } else if (atKeyword_("Sub") || atKeyword_("Function")) {
          p.routines.push_back(routine_());
        } else if (atBlockEnd_()) {
          // Nothing is open at this level, so a closing word has no block to end. The fault is
          // raised here and recovering_ skips the line.
          fail_("a statement");
        } else {
          p.body.push_back(statement_());
          endOfStatement_();
        }
      });
    }
  }

  // type -> name ["(" ")"]
  TypeName typeName_() {
    Token type = name_("a type name");
    TypeName t{type.text, type.position, false};
    if (atSymbol_("(") && ahead_(1).kind == TokenKind::Symbol && ahead_(1).text == ")") {
      take_(), take_();
      t.array = true;
    }
    return t;
  }

  // class -> Class name [Inherits name] NEWLINE
  //          {Inherits name | Dim dimItems | Const constItem | routine} End Class
  ClassDecl class_() {
    ClassDecl c;
    take_();
    Token name = name_("a class name");
    c.name = name.text;
    c.position = name.position;
    if (takeKeyword_("Inherits")) {
      Token base = name_("a class name");
      c.base = base.text;
      c.basePosition = base.position;
    }
    endOfStatement_();
    std::string opener = "the Class at line " + std::to_string(name.position.line);
    for (;;) {
      while (current_().kind == TokenKind::EndOfLine) take_();
      if (current_().kind == TokenKind::EndOfFile)
        throw Unreadable(current_().position,
                         "expected \"End Class\" to end " + opener + ", found the end of the program");
      if (atKeyword_("End") && isKeyword(ahead_(1), "Class")) {
        take_(), take_();
        return c;
      }
      bool method = atKeyword_("Sub") || atKeyword_("Function");
      recovering_([&] {
        if (atKeyword_("Inherits")) {
          Position at = take_().position;
          if (!c.base.empty()) throw ProgramFault(at, c.name + " already inherits " + c.base);
          Token base = name_("a class name");
          c.base = base.text;
          c.basePosition = base.position;
        } else if (method) {
          c.methods.push_back(routine_());
          return;
        } else if (atKeyword_("Dim")) {
          take_();
          dimItems_(c.properties);
        } else if (atKeyword_("Const")) {
          c.constants.push_back(constItem_());
        } else if (atKeyword_("Class")) {
          throw ProgramFault(current_().position, "a Class cannot be declared inside a Class");
        } else {
          unsupported_();
          fail_("\"Dim\", \"Const\", \"Sub\", \"Function\" or \"End Class\" in " + opener);
        }
        endOfStatement_();
      });
    }
  }

  // routine -> (Sub | Function) name ["(" [parameter {"," parameter}] ")"] [As type] NEWLINE
  //            block End (Sub | Function)          (a Function has the As type; a Sub none)
  Routine routine_() {
    Routine r;
    r.isFunction = atKeyword_("Function");
    const char* kind = r.isFunction ? "Function" : "Sub";
    take_();
    Token name = name_(r.isFunction ? "a Function name" : "a Sub name");
    r.name = name.text;
    r.position = name.position;
    if (takeSymbol_("(")) {
      if (!takeSymbol_(")")) {
        do r.params.push_back(parameter_());
        while (takeSymbol_(","));
        expectSymbol_(")");
      }
    }
    if (r.isFunction) {
      expectKeyword_("As");
      r.result = typeName_();
    }
    endOfStatement_();
    std::string opener = std::string("the ") + kind + " at line " + std::to_string(name.position.line);
    routineKind_ = kind;
    std::vector<std::string> loops;
    std::swap(loops, loops_);
    auto atEnd = [&] { return atKeyword_("End") && isKeyword(ahead_(1), kind); };
    auto atClose = [&] { return atEnd() || atKeyword_("Exception") || atKeyword_("Finally"); };
    std::string closeText = std::string("\"End ") + kind + "\"";
    r.body = block_(opener, atClose, closeText);
    if (!atEnd()) r.body = handlers_(r.position, std::move(r.body), opener, atClose, closeText);
    std::swap(loops, loops_);
    routineKind_.clear();
    take_(), take_();
    return r;
  }

  // handlers -> {Exception [name [As type]] NEWLINE block} [Finally NEWLINE block]
  // The handlers at the end of a routine: they catch what its body raises and does not
  // catch itself, as a Try around the whole body would, so the body is read as one. A
  // handler out of order is reported and read on, so that the routine's End still ends it.
  template <class Close>
  Block handlers_(Position at, Block body, const std::string& opener, Close atClose,
                  const std::string& closeText) {
    auto s = make_(StmtKind::Try, at);
    s->body = std::move(body);
    for (;;) {
      if (atKeyword_("Exception")) {
        CatchClause c;
        c.routineHandler = true;
        c.position = take_().position;
        bool late = s->hasFinally;
        if (late) record_(ProgramFault(c.position, "an Exception handler after Finally"));
        c.type = {"RuntimeException", c.position, false};
        recovering_([&] {
          catchHeader_(c);
        });
        c.body = block_(opener, atClose, closeText);
        if (!late) s->catches.push_back(std::move(c));
      } else if (atKeyword_("Finally")) {
        Position where = take_().position;
        if (s->hasFinally) record_(ProgramFault(where, "a second Finally"));
        s->hasFinally = true;
        recovering_([&] { endOfStatement_(); });
        s->finally = block_(opener, atClose, closeText);
      } else {
        break;
      }
    }
    Block wrapped;
    wrapped.push_back(std::move(s));
    return wrapped;
  }

  // parameter -> {ByRef | ByVal | Optional | ParamArray} name ["(" ")"] As type ["=" expression]
  Parameter parameter_() {
    Parameter p;
    for (;;) {
      if (takeKeyword_("ByRef")) p.byRef = true;
      else if (takeKeyword_("ByVal")) p.byRef = false;
      else if (takeKeyword_("Optional")) p.optional = true;
      else if (atKeyword_("ParamArray")) p.paramArray = take_().position;
      else break;
    }
    Token name = name_("a parameter name");
    p.name = name.text;
    p.position = name.position;
    bool array = false;
    if (atSymbol_("(") && ahead_(1).kind == TokenKind::Symbol && ahead_(1).text == ")") {
      take_(), take_();
      array = true;
    }
    expectKeyword_("As");
    p.type = typeName_();
    p.type.array = p.type.array || array;
    if (takeSymbol_("=")) p.defaultValue = expression_();
    return p;
  }

  void unsupported_() {
    for (const char* word : kUnsupported)
      if (atKeyword_(word)) {
        blockLeftOut_ = opensLeftOut_();
        throw ProgramFault(current_().position, std::string(word) + " is not supported");
      }
  }

  // ---- statements

  // Whether a statement starting with t can only be a value: a literal, a parenthesis, a
  // sign, Not or New.
  static bool startsValue_(const Token& t) {
    if (t.kind == TokenKind::Integer || t.kind == TokenKind::Real || t.kind == TokenKind::String) return true;
    if (t.kind == TokenKind::Symbol) return t.text == "(" || t.text == "-" || t.text == "+";
    for (const char* k : {"Not", "New", "True", "False", "Nil"})
      if (isKeyword(t, k)) return true;
    return false;
  }

  // Whether the current line starts with one of the words that end a block.
  bool atBlockEnd_() const {
    for (const char* k : {"End", "ElseIf", "Else", "Next", "Wend", "Loop", "Case", "Catch",
                          "Finally"})
      if (atKeyword_(k)) return true;
    return false;
  }

  // Statements up to a line where `atClose` holds. A line starting with another block's
  // end word is a fault of that line (the parser goes on); the end of the program before
  // the close ends the parse.
  // block -> {statement NEWLINE}, up to the line where atClose holds
  template <class Close>
  Block block_(const std::string& opener, Close atClose, const std::string& closeText) {
    // Blocks and the statements holding them each take a level. At top level, 99 blocks inside
    // each other with one statement in the innermost use 199 levels, and that statement's
    // expression uses the 200th.
    Nesting n(*this);
    Block body;
    for (;;) {
      while (current_().kind == TokenKind::EndOfLine) take_();
      if (current_().kind == TokenKind::EndOfFile)
        throw Unreadable(current_().position, "expected " + closeText + " to end " + opener +
                                                  ", found the end of the program");
      // Must come before the atBlockEnd_ test, since the words that close a block are themselves
      // block end words. The closing words are left for the caller, which may have to tell several
      // apart, such as Else from End.
      if (atClose()) return body;
      recovering_([&] {
        if (atBlockEnd_()) fail_(closeText + " to end " + opener);
        // A routine or class cannot start inside a block, so the block was never closed. Going on
        // would attach the rest of the program to the wrong block, hence an Unreadable rather than
        // a fault of one line.
        if (atKeyword_("Sub") || atKeyword_("Function") || atKeyword_("Class"))
          throw Unreadable(current_().position,
                           "expected " + closeText + " to end " + opener + ", found " +
                               describe_(current_()));
        body.push_back(statement_());
        endOfStatement_();
      });
    }
  }

  std::unique_ptr<Stmt> make_(StmtKind kind, Position at) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    s->position = at;
    return s;
  }

  // statement -> dim | Const constItem | print | if | for | while | do | select | exit
  //            | return | try | Raise expression | Redim name "(" expression ")"
  //            | Call postfix | assignOrCall
  std::unique_ptr<Stmt> statement_() {
    Nesting n(*this);
    const Token& t = current_();
    if (isKeyword(t, "Dim")) return dim_();
    if (isKeyword(t, "Const")) {
      auto s = make_(StmtKind::Const, t.position);
      s->items.push_back(constItem_());
      return s;
    }
    if (isKeyword(t, "Print")) return print_();
    if (isKeyword(t, "If")) return if_();
    if (isKeyword(t, "For")) return for_();
    if (isKeyword(t, "While")) return while_();
    if (isKeyword(t, "Do")) return do_();
    if (isKeyword(t, "Select")) return select_();
    if (isKeyword(t, "Exit")) return exit_(StmtKind::Exit);
    if (isKeyword(t, "Continue")) return exit_(StmtKind::Continue);
    if (isKeyword(t, "Return")) return return_();
    if (isKeyword(t, "Try")) return try_();
    if (isKeyword(t, "Raise")) {
      auto s = make_(StmtKind::Raise, take_().position);
      s->value = expression_();
      return s;
    }
    if (isKeyword(t, "Redim")) {
      auto s = make_(StmtKind::Redim, take_().position);
      if (atKeyword_("Preserve"))
        throw ProgramFault(current_().position, "Redim keeps the elements: write it without Preserve");
      Token name = name_("an array name");
      s->target = node_(ExprKind::Name, name.position);
      s->target->text = name.text;
      expectSymbol_("(");
      s->value = expression_();
      if (atSymbol_(",")) throw ProgramFault(current_().position, "arrays of more than one dimension are not supported");
      expectSymbol_(")");
      return s;
    }
    if (isKeyword(t, "Call")) {
      auto s = make_(StmtKind::Call, take_().position);
      s->target = postfix_();
      if (s->target->kind != ExprKind::Member && s->target->kind != ExprKind::Call &&
          s->target->kind != ExprKind::Name && s->target->kind != ExprKind::Super)
        throw ProgramFault(s->position, "Call needs a Sub, a Function or a method");
      return s;
    }
    unsupported_();
    if (startsValue_(t)) {
      // a value where a statement should be: read it whole, to report the line once
      Position at = t.position;
      expression_();
      throw ProgramFault(at, "expected a method call or an assignment");
    }
    if (t.kind != TokenKind::Word || (isReserved(t.text) && !isKeyword(t, "Me") &&
                                      !isKeyword(t, "Self") && !isKeyword(t, "Super")))
      fail_("a statement");
    return assignOrCall_();
  }

  // dimItems -> dimGroup {"," dimGroup}
  // dimGroup -> name ["(" [expression] ")"] {"," name ...} As [New] type [arguments]
  //             ["=" expression]
  void dimItems_(std::vector<DimItem>& items) {
    for (;;) {
      size_t first = items.size();
      for (;;) {
        Token n = name_("a variable name");
        DimItem item;
        item.name = n.text;
        item.position = n.position;
        if (takeSymbol_("(")) {
          item.array = true;
          if (!takeSymbol_(")")) {
            do item.bounds.push_back(expression_());
            while (takeSymbol_(","));
            expectSymbol_(")");
          }
          if (item.bounds.size() > 1)
            throw ProgramFault(item.bounds[1]->position,
                               "arrays of more than one dimension are not supported");
        }
        items.push_back(std::move(item));
        if (!takeSymbol_(",")) break;
      }
      expectKeyword_("As");
      bool isNew = takeKeyword_("New");
      TypeName type = typeName_();
      std::vector<ExprPtr> newArgs;
      if (isNew && atSymbol_("(")) newArgs = arguments_();
      ExprPtr value;
      if (takeSymbol_("=")) {
        if (isNew) throw ProgramFault(items[first].position, "Dim ... As New takes no initial value");
        if (items.size() - first > 1)
          throw ProgramFault(items[first].position, "an initial value needs a Dim of one variable");
        value = expression_();
      }
      for (size_t i = first; i < items.size(); ++i) {
        items[i].type = type;
        items[i].isNew = isNew;
        if (isNew && items[i].array)
          throw ProgramFault(items[i].position, "an array cannot be made with New");
        if (i + 1 == items.size()) {
          items[i].newArgs = std::move(newArgs);
          items[i].value = std::move(value);
        } else if (isNew) {
          // each variable gets an object of its own, made with the same arguments
          for (const ExprPtr& a : newArgs) items[i].newArgs.push_back(copy_(*a));
        }
      }
      if (!takeSymbol_(",")) return;
    }
  }

  // Deep copy of an expression. It lists the fields by hand, so a field added to Expr has to be
  // added here too. Its recursion is bounded by the depth limit that measured_ enforces, and the
  // copied depth stays right because the shape is the same.
  static ExprPtr copy_(const Expr& e) {
    auto c = std::make_unique<Expr>();
    c->kind = e.kind;
    c->position = e.position;
    c->number = e.number;
    c->real = e.real;
    c->text = e.text;
    c->truth = e.truth;
    c->parentheses = e.parentheses;
    c->op = e.op;
    c->depth = e.depth;
    if (e.target) c->target = copy_(*e.target);
    for (const ExprPtr& a : e.args) c->args.push_back(copy_(*a));
    return c;
  }

  // dim -> Dim dimItems
  std::unique_ptr<Stmt> dim_() {
    auto s = make_(StmtKind::Dim, take_().position);
    dimItems_(s->items);
    return s;
  }

  // constItem -> Const name [As type] "=" expression
  DimItem constItem_() {
    take_();
    Token n = name_("a constant name");
    DimItem item;
    item.name = n.text;
    item.position = n.position;
    if (takeKeyword_("As")) item.type = typeName_();
    expectSymbol_("=");
    item.value = expression_();
    return item;
  }

  // print -> Print [expression {"," expression}]
  std::unique_ptr<Stmt> print_() {
    auto s = make_(StmtKind::Print, take_().position);
    // Print alone is valid and gives an empty list. Else has to be checked as well, because in "If
    // c Then Print Else Print 1" the first Print has no operand.
    if (atEnd_() || atKeyword_("Else")) return s;
    do s->list.push_back(expression_());
    while (takeSymbol_(","));
    return s;
  }

  // if -> If expression Then NEWLINE block {ElseIf expression Then NEWLINE block}
  //       [Else NEWLINE block] End If
  //     | If expression Then lineStatements [Else lineStatements]
  std::unique_ptr<Stmt> if_() {
    auto s = make_(StmtKind::If, take_().position);
    Branch first;
    first.condition = expression_();
    expectKeyword_("Then");
    // Anything but a real line break after Then selects the one-line form, including a ':'. That
    // form has no End If.
    if (current_().kind != TokenKind::EndOfLine || current_().text == ":") {
      // The one-line form: If c Then statement [: statement...] [Else statement...]
      if (current_().text == ":") take_();
      first.body = lineStatements_();
      s->branches.push_back(std::move(first));
      // The Else is taken by the innermost one-line If that is still open: in "If a Then If b Then
      // x Else y" it belongs to b. An Else branch is stored as a Branch without a condition.
      if (takeKeyword_("Else")) {
        Branch otherwise;
        otherwise.body = lineStatements_();
        s->branches.push_back(std::move(otherwise));
      }
      return s;
    }
    std::string opener = "the If at line " + std::to_string(s->position.line);
    // Accepts End whatever word follows, so the block also stops at another construct's End line;
    // the check for If comes afterwards, with a message naming this If.
    auto atClose = [&] { return atKeyword_("End") || atKeyword_("ElseIf") || atKeyword_("Else"); };
    first.body = block_(opener, atClose, "\"End If\"");
    s->branches.push_back(std::move(first));
    for (;;) {
      if (takeKeyword_("ElseIf")) {
        Branch b;
        b.condition = expression_();
        expectKeyword_("Then");
        endOfStatement_();
        b.body = block_(opener, atClose, "\"End If\"");
        s->branches.push_back(std::move(b));
      } else if (takeKeyword_("Else")) {
        Branch b;
        // "Else If" in two words would otherwise be reported as a missing end of line; this points
        // to ElseIf.
        if (atKeyword_("If")) fail_("\"ElseIf\" or the end of the line");
        endOfStatement_();
        b.body = block_(opener, atClose, "\"End If\"");
        s->branches.push_back(std::move(b));
        // The close test also stops at ElseIf and Else, neither of which may follow Else, so only
        // End is let through.
        if (!atKeyword_("End")) fail_("\"End If\" to end " + opener);
      } else {
        break;
      }
    }
    // The loop ends only when the cursor is on End, so one token of lookahead settles whether it
    // is End If.
    if (!isKeyword(ahead_(1), "If")) fail_("\"End If\" to end " + opener);
    take_(), take_();
    return s;
  }

  // lineStatements -> statement {":" statement}: a one-line If's branch, up to the end of
  // the line or its Else.
  Block lineStatements_() {
    Block body;
    for (;;) {
      // Returns without taking the real line break, which the statement containing the If still
      // needs for its endOfStatement_. A ':' is taken, and an Else right after it ends the branch,
      // as in "x : Else y".
      body.push_back(statement_());
      if (current_().kind == TokenKind::EndOfLine && current_().text == ":") {
        take_();
        if (atKeyword_("Else")) return body;
        continue;
      }
      return body;
    }
  }

  template <class Body>
  Block loopBody_(const char* loop, Body&& body) {
    // The loop's name is in the list only while its body is read, so conditions and headers are
    // outside it. If body throws, the entry stays, which does not matter: block_ records ordinary
    // faults itself and passes on only those that end the parse.
    loops_.push_back(loop);
    Block b = body();
    loops_.pop_back();
    return b;
  }

  // loopVariable -> name [As type]: of a For or For Each.
  void loopVariable_(Stmt& s) {
    Token v = name_("the loop variable");
    s.variable = v.text;
    s.variablePosition = v.position;
    if (takeKeyword_("As")) {
      s.declares = true;
      s.type = typeName_();
    }
  }

  // forBody -> block Next [name]: the name, when given, the loop's variable.
  void forBody_(Stmt& s, const char* opener) {
    std::string text = opener + std::to_string(s.position.line);
    // For Each registers as "For" as well, so Exit For and Continue For apply to both kinds.
    s.body = loopBody_("For", [&] { return block_(text, [&] { return atKeyword_("Next"); }, "\"Next\""); });
    take_();
    // The name after Next is optional. When given it must match this loop's variable, which
    // catches nested loops closed in the wrong order.
    if (current_().kind == TokenKind::Word) {
      Token n = take_();
      if (!sameName(n.text, s.variable))
        throw ProgramFault(n.position, "Next " + n.text + " ends the For of " + s.variable);
    }
  }

  // for -> For loopVariable "=" expression (To | DownTo) expression [Step expression]
  //        NEWLINE forBody
  //      | For Each forEach
  std::unique_ptr<Stmt> for_() {
    Position at = take_().position;
    if (takeKeyword_("Each")) return forEach_(at);
    auto s = make_(StmtKind::For, at);
    loopVariable_(*s);
    expectSymbol_("=");
    s->from = expression_();
    // The direction comes from the keyword, not from the sign of Step. Without Step, step stays
    // null.
    if (takeKeyword_("DownTo")) s->downTo = true;
    else expectKeyword_("To");
    s->to = expression_();
    if (takeKeyword_("Step")) s->step = expression_();
    endOfStatement_();
    forBody_(*s, "the For at line ");
    return s;
  }

  // forEach -> loopVariable In expression NEWLINE forBody
  std::unique_ptr<Stmt> forEach_(Position at) {
    auto s = make_(StmtKind::ForEach, at);
    loopVariable_(*s);
    expectKeyword_("In");
    s->from = expression_();
    endOfStatement_();
    forBody_(*s, "the For Each at line ");
    return s;
  }

  // while -> While expression NEWLINE block Wend
  std::unique_ptr<Stmt> while_() {
    auto s = make_(StmtKind::While, take_().position);
    s->condition = expression_();
    endOfStatement_();
    std::string opener = "the While at line " + std::to_string(s->position.line);
    s->body = loopBody_("While", [&] { return block_(opener, [&] { return atKeyword_("Wend"); }, "\"Wend\""); });
    take_();
    return s;
  }

  // do -> Do [(While | Until) expression] NEWLINE block Loop [(While | Until) expression]
  //       (a condition at one end only)
  std::unique_ptr<Stmt> do_() {
    auto s = make_(StmtKind::Do, take_().position);
    // The condition may stand after Do, after Loop or nowhere; until tells While from Until,
    // conditionAtEnd tells the place, and with no condition at all the pointer stays null.
    if (atKeyword_("While") || atKeyword_("Until")) {
      s->until = isKeyword(take_(), "Until");
      s->condition = expression_();
    }
    endOfStatement_();
    std::string opener = "the Do at line " + std::to_string(s->position.line);
    s->body = loopBody_("Do", [&] { return block_(opener, [&] { return atKeyword_("Loop"); }, "\"Loop\""); });
    take_();
    if (atKeyword_("While") || atKeyword_("Until")) {
      Position at = current_().position;
      // A condition already set came from the Do line, so a second one after Loop is refused
      // instead of replacing it.
      if (s->condition) throw ProgramFault(at, "a Do loop has its condition at one end only");
      s->until = isKeyword(take_(), "Until");
      s->condition = expression_();
      s->conditionAtEnd = true;
    }
    return s;
  }

  // select -> Select Case expression NEWLINE {Case caseTest {"," caseTest} NEWLINE block}
  //           [Case Else NEWLINE block] End Select
  std::unique_ptr<Stmt> select_() {
    auto s = make_(StmtKind::Select, take_().position);
    expectKeyword_("Case");
    s->value = expression_();
    endOfStatement_();
    std::string opener = "the Select Case at line " + std::to_string(s->position.line);
    auto atClose = [&] { return atKeyword_("Case") || (atKeyword_("End") && isKeyword(ahead_(1), "Select")); };
    // Reads up to the first Case with block_, which skips blank lines and reports a missing End
    // Select. Statements found there belong to no case, so the block must come back empty.
    Block before = block_(opener, atClose, "\"Case\" or \"End Select\"");
    if (!before.empty()) throw ProgramFault(before.front()->position, "a statement before the first Case");
    bool sawElse = false;
    while (atKeyword_("Case")) {
      CaseClause c;
      c.position = take_().position;
      // Case Else has to be the last clause. It is stored as a clause with no tests.
      if (sawElse) throw ProgramFault(c.position, "a Case after Case Else");
      if (takeKeyword_("Else")) {
        sawElse = true;
      } else {
        do c.tests.push_back(caseTest_());
        while (takeSymbol_(","));
      }
      endOfStatement_();
      c.body = block_(opener, atClose, "\"End Select\"");
      s->cases.push_back(std::move(c));
    }
    // Each block here stops only at Case or at End Select, so once the loop ends these two tokens
    // are End and Select.
    take_(), take_();
    return s;
  }

  // caseTest -> Is ("=" | "<>" | "<" | ">" | "<=" | ">=") operand(Concat)
  //           | expression [To expression]
  CaseTest caseTest_() {
    CaseTest t;
    t.position = current_().position;
    if (takeKeyword_("Is")) {
      t.form = CaseTest::Form::Compare;
      static const std::pair<const char*, Op> kOps[] = {
          {"=", Op::Equal}, {"<>", Op::NotEqual}, {"<", Op::Less}, {">", Op::Greater},
          {"<=", Op::LessOrEqual}, {">=", Op::GreaterOrEqual}};
      bool found = false;
      for (const auto& [text, op] : kOps)
        if (atSymbol_(text)) {
          t.op = op;
          found = true;
        }
      if (!found) fail_("a comparison after Case Is");
      take_();
      t.value = operand_(Precedence::Concat);
      return t;
    }
    t.value = expression_();
    if (takeKeyword_("To")) {
      t.form = CaseTest::Form::Range;
      t.high = expression_();
    }
    return t;
  }

  // exit -> (Exit | Continue) [For | While | Do | Sub | Function]: inside a loop of the
  // kind named (any loop when none is), an Exit Sub or Function inside one. Only here is
  // it decided where they may stand; the checker meets them there alone.
  std::unique_ptr<Stmt> exit_(StmtKind kind) {
    auto s = make_(kind, take_().position);
    const char* word = kind == StmtKind::Exit ? "Exit" : "Continue";
    // Stores the table's own spelling rather than the source's, so the exact comparisons with
    // "Sub" and with the entries of loops_ hold however the word was written.
    for (const char* w : {"For", "While", "Do", "Sub", "Function"})
      if (takeKeyword_(w)) s->what = w;
    if (s->what == "Sub" || s->what == "Function") {
      if (kind == StmtKind::Continue) throw ProgramFault(s->position, std::string("Continue ") + s->what + " is not a statement");
      if (!sameName(routineKind_, s->what))
        throw ProgramFault(s->position, "Exit " + s->what + " is not inside a " + s->what);
      return s;
    }
    // Without a word any enclosing loop will do. With one, a loop of that kind may be further out:
    // "Exit Do" is accepted in a For that is inside a Do.
    bool inside = s->what.empty() ? !loops_.empty()
                                  : std::find(loops_.begin(), loops_.end(), s->what) != loops_.end();
    if (!inside)
      throw ProgramFault(s->position, s->what.empty()
                                          ? std::string(word) + " is not inside a loop"
                                          : std::string(word) + " " + s->what + " is not inside a " +
                                                s->what + " loop");
    return s;
  }

  // return -> Return [expression]: inside a Sub or Function only (decided here alone)
  std::unique_ptr<Stmt> return_() {
    auto s = make_(StmtKind::Return, take_().position);
    if (routineKind_.empty()) throw ProgramFault(s->position, "Return is not inside a Sub or Function");
    // A bare Return leaves value null. Else is tested for the same reason as in print_: it may
    // follow directly in a one-line If.
    if (!atEnd_() && !atKeyword_("Else")) s->value = expression_();
    return s;
  }

  // try -> Try NEWLINE block {Catch [name [As type]] NEWLINE block}
  //        [Finally NEWLINE block] End Try
  std::unique_ptr<Stmt> try_() {
    auto s = make_(StmtKind::Try, take_().position);
    endOfStatement_();
    std::string opener = "the Try at line " + std::to_string(s->position.line);
    auto atClose = [&] {
      return atKeyword_("Catch") || atKeyword_("Finally") ||
             (atKeyword_("End") && isKeyword(ahead_(1), "Try"));
    };
    s->body = block_(opener, atClose, "\"End Try\"");
    while (atKeyword_("Catch")) {
      CatchClause c;
      c.position = take_().position;
      if (s->hasFinally) throw ProgramFault(c.position, "a Catch after Finally");
      c.type = {"RuntimeException", c.position, false};
      catchHeader_(c);
      c.body = block_(opener, atClose, "\"End Try\"");
      s->catches.push_back(std::move(c));
    }
    if (takeKeyword_("Finally")) {
      s->hasFinally = true;
      endOfStatement_();
      s->finally = block_(opener, atClose, "\"End Try\"");
      if (!atKeyword_("End")) fail_("\"End Try\" to end " + opener);
    }
    take_(), take_();
    return s;
  }

  // assignOrCall -> postfix "=" expression | postfix [expression {"," expression}]
  std::unique_ptr<Stmt> assignOrCall_() {
    Position at = current_().position;
    ExprPtr target = postfix_();
    if (atSymbol_("=")) {
      Position equals = take_().position;
      if (target->kind != ExprKind::Name && target->kind != ExprKind::Member &&
          target->kind != ExprKind::Call)
        throw ProgramFault(equals, "only a variable or a method can be assigned to");
      auto s = make_(StmtKind::Assign, at);
      s->target = std::move(target);
      s->value = expression_();
      return s;
    }
    if (target->kind != ExprKind::Member && target->kind != ExprKind::Name &&
        target->kind != ExprKind::Call && target->kind != ExprKind::Super)
      throw ProgramFault(at, "expected a method call or an assignment");
    // A value joined by an operator that cannot start an argument: an expression.
    // (after a call with parentheses, any operator: `F(1) - 2`)
    if (!atEnd_() && operatorAt_(false) != nullptr && (target->parentheses || operatorAt_(true) == nullptr))
      throw ProgramFault(at, "expected a method call or an assignment");
    bool bare = false;
    // A Sub or method called as a statement may take its arguments without parentheses.
    if (!target->parentheses && !atEnd_() && !atKeyword_("Else")) {
      bare = true;
      if (target->kind == ExprKind::Name) {
        target->kind = ExprKind::Call;
      }
      target->parentheses = true;
      do target->args.push_back(expression_());
      while (takeSymbol_(","));
      target = measured_(std::move(target));
    }
    auto s = make_(StmtKind::Call, at);
    s->target = std::move(target);
    s->bareArguments = bare;
    return s;
  }

  // ---- expressions

  ExprPtr node_(ExprKind kind, Position at) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->position = at;
    return e;
  }

  // Sets the depth of a node whose children are in place; a tree too deep is a fault.
  ExprPtr measured_(ExprPtr e) {
    int deepest = e->target ? e->target->depth : 0;
    for (const ExprPtr& a : e->args) deepest = std::max(deepest, a->depth);
    e->depth = deepest + 1;
    if (e->depth > kMaxTreeDepth)
      throw Unreadable(e->position, "the program is nested too deeply");
    return e;
  }

  // Operands are always args[0] for the left and args[1] for the right, and the position is that
  // of the operator.
  ExprPtr binary_(Op op, Position at, ExprPtr left, ExprPtr right) {
    ExprPtr e = node_(ExprKind::Binary, at);
    e->op = op;
    e->args.push_back(std::move(left));
    e->args.push_back(std::move(right));
    return measured_(std::move(e));
  }

  // expression -> operand(Or)
  ExprPtr expression_() {
    Nesting n(*this);
    return operand_(Precedence::Or);
  }

  // operand(p) -> prefixed(p) {infix operand(one step tighter)}, with every infix operator
  // of precedence p or tighter: left to right, so that each binds its left side first. The
  // precedence never rises along one operand: a tighter operator after a looser one was
  // read by the looser one's right side, and after one that has none (IsA, or a prefix
  // operator's operand) it ends the expression.
  ExprPtr operand_(Precedence p) {
    Precedence ceiling = Precedence::Power;
    ExprPtr left = prefixed_(p, &ceiling);
    for (;;) {
      const OperatorRule* rule = operatorAt_(false);
      if (rule == nullptr || rule->precedence < p || rule->precedence > ceiling) return left;
      ceiling = rule->precedence;
      Position at = take_().position;
      switch (rule->form) {
        case OperatorRule::Form::ClassTest: {
          ExprPtr e = node_(ExprKind::IsA, at);
          e->text = name_("a class name").text;
          e->args.push_back(std::move(left));
          left = measured_(std::move(e));
          break;
        }
        case OperatorRule::Form::Exponent: {
          Nesting n(*this);
          left = binary_(rule->op, at, std::move(left), exponent_());
          break;
        }
        default:
          left = binary_(rule->op, at, std::move(left), operand_(tighter_(rule->precedence)));
      }
    }
  }

  // prefixed(p) -> prefix operand(its precedence) | postfix, a prefix operator read only
  // where p lets it stand: "a = Not b" is an error, as the host language has it.
  ExprPtr prefixed_(Precedence p, Precedence* ceiling) {
    const OperatorRule* rule = operatorAt_(true);
    if (rule == nullptr || rule->precedence < p) return postfix_();
    *ceiling = rule->precedence;
    Nesting n(*this);
    Position at = take_().position;
    if (rule->op == Op::Negate && int64Minimum_()) {
      ExprPtr e = node_(ExprKind::Integer, at);
      e->number = take_().number;  // as a 64-bit word, the Int64 minimum
      return e;
    }
    ExprPtr operand = operand_(rule->precedence);
    if (rule->op == Op::Add) return operand;  // a unary plus leaves its operand as it is
    ExprPtr e = node_(ExprKind::Unary, at);
    e->op = rule->op;
    e->args.push_back(std::move(operand));
    return measured_(std::move(e));
  }

  // Whether the minus just taken and the literal 9223372036854775808 are the Int64 minimum:
  // so they are unless a ^ binds the literal first.
  bool int64Minimum_() const {
    return current_().kind == TokenKind::Integer && current_().number == kInt64MinimumMagnitude &&
           std::isdigit(static_cast<unsigned char>(current_().text[0])) &&
           !(ahead_(1).kind == TokenKind::Symbol && ahead_(1).text == "^");
  }

  // exponent -> ["-"] postfix: the right side of ^, which binds tighter than a minus
  // before it (-2 ^ 2 is -(2 ^ 2)) but may be negated itself (2 ^ -1).
  ExprPtr exponent_() {
    if (!atSymbol_("-")) return postfix_();
    ExprPtr e = node_(ExprKind::Unary, take_().position);
    e->op = Op::Negate;
    e->args.push_back(postfix_());
    return measured_(std::move(e));
  }

  // The operator the current token is, as a prefix or an infix one; null when none.
  const OperatorRule* operatorAt_(bool prefix) const {
    for (const OperatorRule& rule : kOperators) {
      if ((rule.form == OperatorRule::Form::Prefix) != prefix) continue;
      if (rule.word ? atKeyword_(rule.text) : atSymbol_(rule.text)) return &rule;
    }
    return nullptr;
  }

  // arguments -> "(" [expression {"," expression}] ")"
  std::vector<ExprPtr> arguments_() {
    expectSymbol_("(");
    std::vector<ExprPtr> args;
    if (takeSymbol_(")")) return args;
    do args.push_back(expression_());
    while (takeSymbol_(","));
    expectSymbol_(")");
    return args;
  }

  // postfix -> primary {"." name [arguments]}
  ExprPtr postfix_() {
    ExprPtr e = primary_();
    for (;;) {
      if (atSymbol_(".")) {
        take_();
        // Any word may follow the dot, reserved ones included, so name_ is not used here.
        if (current_().kind != TokenKind::Word) fail_("a method or property name");
        Token name = take_();
        ExprPtr m = node_(ExprKind::Member, name.position);
        m->text = name.text;
        // The chain grows outward: in "a.b.c" the node for c has the node for b as its target.
        // Arguments sit on the Member node itself, with no separate Call around it.
        m->target = std::move(e);
        if (atSymbol_("(")) {
          m->parentheses = true;
          m->args = arguments_();
        }
        e = measured_(std::move(m));
      } else if (atSymbol_("(") && e->kind == ExprKind::Call) {
        // a(i)(j): an element of an array a function returned, or of an array element
        fail_("the end of the expression");
      } else {
        return e;
      }
    }
  }

  // primary -> integer | real | string | True | False | Nil | Me | Self | "(" expression ")"
  //          | Super "." name [arguments] | New name [arguments] | name [arguments]
  ExprPtr primary_() {
    const Token& t = current_();
    switch (t.kind) {
      case TokenKind::Integer: {
        if (t.number == kInt64MinimumMagnitude && std::isdigit(static_cast<unsigned char>(t.text[0])))
          throw ProgramFault(t.position, "the number is too large for 64 bits");
        ExprPtr e = node_(ExprKind::Integer, t.position);
        e->number = take_().number;
        return e;
      }
      case TokenKind::Real: {
        ExprPtr e = node_(ExprKind::Real, t.position);
        e->real = take_().real;
        return e;
      }
      case TokenKind::String: {
        ExprPtr e = node_(ExprKind::String, t.position);
        e->text = take_().text;
        return e;
      }
      case TokenKind::Symbol:
        if (atSymbol_("(")) {
          take_();
          ExprPtr e = expression_();
          expectSymbol_(")");
          return e;
        }
        break;
      case TokenKind::Word:
        if (isKeyword(t, "True") || isKeyword(t, "False")) {
          ExprPtr e = node_(ExprKind::Boolean, t.position);
          e->truth = isKeyword(take_(), "True");
          return e;
        }
        if (isKeyword(t, "Nil")) return node_(ExprKind::Nil, take_().position);
        if (isKeyword(t, "Me") || isKeyword(t, "Self")) return node_(ExprKind::Me, take_().position);
        if (isKeyword(t, "Super")) {
          Position at = take_().position;
          expectSymbol_(".");
          Token name = current_();
          if (name.kind != TokenKind::Word) fail_("a method name");
          take_();
          ExprPtr e = node_(ExprKind::Super, at);
          e->text = name.text;
          if (atSymbol_("(")) {
            e->parentheses = true;
            e->args = arguments_();
          }
          return measured_(std::move(e));
        }
        if (isKeyword(t, "New")) {
          ExprPtr e = node_(ExprKind::New, take_().position);
          e->text = name_("a class name").text;
          if (atSymbol_("(")) {
            e->parentheses = true;
            e->args = arguments_();
          }
          return measured_(std::move(e));
        }
        if (!isReserved(t.text)) {
          Token name = take_();
          if (atSymbol_("(")) {
            ExprPtr e = node_(ExprKind::Call, name.position);
            e->text = name.text;
            e->parentheses = true;
            e->args = arguments_();
            return measured_(std::move(e));
          }
          ExprPtr e = node_(ExprKind::Name, name.position);
          e->text = name.text;
          return e;
        }
        break;
      default:
        break;
    }
    fail_("an expression");
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  size_t maxErrors_;
  size_t more_ = 0;  // faults past maxErrors
  std::string blockLeftOut_;  // the End word of a left-out block whose message was just given
  // Levels of Nesting alive at the moment; back at 0 between top-level declarations.
  int depth_ = 0;
  std::vector<std::string> loops_;  // "For", "While", "Do", innermost last
  // Empty at top level, which is how return_ recognises a Return outside a routine.
  std::string routineKind_;         // "Sub" or "Function" inside one
  std::vector<ProgramFault> errors_;
};

}  // namespace

// Tokenizes the whole source first, then parses. It reports faults through the result, so a caller
// checks errors instead of catching ProgramFault.
ParseResult parseProgram(const std::string& source, size_t maxErrors) {
  std::vector<Token> tokens;
  try {
    tokens = tokenize(source);
  } catch (const ProgramFault& f) {
    ParseResult r;
    // A fault in tokenizing yields this one error and an empty program, since there is no token
    // list to parse; maxErrors is not consulted.
    r.errors.push_back(f);
    return r;
  }
  return Parser(std::move(tokens), maxErrors).run();
}

}  // namespace interpreter
