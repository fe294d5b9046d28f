// See parser.h. Every parse function starts at the current token and leaves the cursor
// on the first token after what it read; statements end at the end of their line.
#include "interpreter/parser.h"

#include <algorithm>

#include "host/host.h"
#include "interpreter/lexer.h"

namespace interpreter {
namespace {

// Deeper nesting of blocks and expressions than any sensible program has; far less than
// what the stack holds.
constexpr int kMaxDepth = 200;
// The deepest expression tree: the parser's own nesting bounds parentheses and prefixes,
// but a chain of operators (1 + 1 + 1 ...) or of members (a.b.c ...) is read by a loop and
// grows the tree one level per link, which the checker, the evaluator and the tree's own
// destruction all walk recursively.
constexpr int kMaxTreeDepth = 1000;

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
      return "the end of the line";
    case TokenKind::EndOfFile:
      return "the end of the program";
  }
  return "?";
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  Program program() {
    Program p;
    p.body = block_(nullptr, "");
    if (current_().kind != TokenKind::EndOfFile) fail_("a statement");
    return p;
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
    throw ProgramFault(current_().position,
                       "expected " + expected + ", found " + describe_(current_()));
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

  class Nesting {
   public:
    explicit Nesting(Parser& p) : p_(p) {
      if (++p_.depth_ > kMaxDepth)
        throw ProgramFault(p_.current_().position, "the program is nested too deeply");
    }
    ~Nesting() { --p_.depth_; }

   private:
    Parser& p_;
  };

  // ---- statements

  // Whether the current line starts with one of the words that end a block: "End",
  // "ElseIf", "Else", "Next", "Wend".
  bool atBlockEnd_() const {
    for (const char* k : {"End", "ElseIf", "Else", "Next", "Wend"})
      if (atKeyword_(k)) return true;
    return false;
  }

  // Statements up to a line that starts with a block's end word (or the end of the
  // program). `opener` names the block for the message when its end is missing.
  Block block_(const char* endWord, const std::string& opener) {
    Nesting n(*this);
    Block body;
    for (;;) {
      while (current_().kind == TokenKind::EndOfLine) take_();
      if (current_().kind == TokenKind::EndOfFile) {
        if (endWord != nullptr)
          throw ProgramFault(current_().position,
                             std::string("expected \"") + endWord + "\" to end " + opener +
                                 ", found the end of the program");
        return body;
      }
      if (atBlockEnd_()) {
        if (endWord == nullptr) fail_("a statement");
        return body;
      }
      body.push_back(statement_());
      endOfStatement_();
    }
  }

  std::unique_ptr<Stmt> make_(StmtKind kind, Position at) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    s->position = at;
    return s;
  }

  std::unique_ptr<Stmt> statement_() {
    Nesting n(*this);
    const Token& t = current_();
    if (isKeyword(t, "Dim")) return dim_();
    if (isKeyword(t, "Print")) return print_();
    if (isKeyword(t, "If")) return if_();
    if (isKeyword(t, "For")) return for_();
    if (isKeyword(t, "While")) return while_();
    if (isKeyword(t, "Exit")) return exit_();
    if (t.kind != TokenKind::Word || isReserved(t.text)) fail_("a statement");
    return assignOrCall_();
  }

  std::unique_ptr<Stmt> dim_() {
    auto s = make_(StmtKind::Dim, take_().position);
    do {
      Token n = name_("a variable name");
      s->names.push_back(n.text);
      s->namePositions.push_back(n.position);
    } while (takeSymbol_(","));
    expectKeyword_("As");
    s->isNew = takeKeyword_("New");
    Token type = name_("a type name");
    s->type = {type.text, type.position};
    if (s->isNew && atSymbol_("(")) {
      s->newParentheses = true;
      s->newArgs = arguments_();
    }
    if (takeSymbol_("=")) {
      if (s->isNew) throw ProgramFault(s->position, "Dim ... As New takes no initial value");
      if (s->names.size() > 1)
        throw ProgramFault(s->position, "an initial value needs a Dim of one variable");
      s->value = expression_();
    }
    return s;
  }

  std::unique_ptr<Stmt> print_() {
    auto s = make_(StmtKind::Print, take_().position);
    if (current_().kind == TokenKind::EndOfLine) return s;
    do s->items.push_back(expression_());
    while (takeSymbol_(","));
    return s;
  }

  std::unique_ptr<Stmt> if_() {
    auto s = make_(StmtKind::If, take_().position);
    Branch first;
    first.condition = expression_();
    expectKeyword_("Then");
    if (current_().kind != TokenKind::EndOfLine) {
      // The one-line form: If c Then statement [Else statement]
      first.body.push_back(statement_());
      s->branches.push_back(std::move(first));
      if (takeKeyword_("Else")) {
        Branch otherwise;
        otherwise.body.push_back(statement_());
        s->branches.push_back(std::move(otherwise));
      }
      return s;
    }
    std::string opener = "the If at line " + std::to_string(s->position.line);
    first.body = block_("End If", opener);
    s->branches.push_back(std::move(first));
    for (;;) {
      if (takeKeyword_("ElseIf")) {
        Branch b;
        b.condition = expression_();
        expectKeyword_("Then");
        endOfStatement_();
        b.body = block_("End If", opener);
        s->branches.push_back(std::move(b));
      } else if (takeKeyword_("Else")) {
        Branch b;
        endOfStatement_();
        b.body = block_("End If", opener);
        s->branches.push_back(std::move(b));
        if (!atKeyword_("End")) fail_("\"End If\" to end " + opener);
      } else {
        break;
      }
    }
    if (!atKeyword_("End")) fail_("\"End If\" to end " + opener);
    take_();
    expectKeyword_("If");
    return s;
  }

  std::unique_ptr<Stmt> for_() {
    auto s = make_(StmtKind::For, take_().position);
    Token v = name_("the loop variable");
    s->variable = v.text;
    if (takeKeyword_("As")) {
      s->declares = true;
      Token type = name_("a type name");
      s->type = {type.text, type.position};
    }
    expectSymbol_("=");
    s->from = expression_();
    expectKeyword_("To");
    s->to = expression_();
    if (takeKeyword_("Step")) s->step = expression_();
    endOfStatement_();
    std::string opener = "the For at line " + std::to_string(s->position.line);
    loops_.push_back("For");
    s->body = block_("Next", opener);
    loops_.pop_back();
    if (!atKeyword_("Next")) fail_("\"Next\" to end " + opener);
    take_();
    if (current_().kind == TokenKind::Word) {
      Token n = take_();
      if (!host::sameName(n.text, s->variable))
        throw ProgramFault(n.position, "Next " + n.text + " ends the For of " + s->variable);
    }
    return s;
  }

  std::unique_ptr<Stmt> while_() {
    auto s = make_(StmtKind::While, take_().position);
    s->condition = expression_();
    endOfStatement_();
    std::string opener = "the While at line " + std::to_string(s->position.line);
    loops_.push_back("While");
    s->body = block_("Wend", opener);
    loops_.pop_back();
    if (!atKeyword_("Wend")) fail_("\"Wend\" to end " + opener);
    take_();
    return s;
  }

  std::unique_ptr<Stmt> exit_() {
    auto s = make_(StmtKind::Exit, take_().position);
    if (takeKeyword_("For"))
      s->exitWhat = "For";
    else if (takeKeyword_("While"))
      s->exitWhat = "While";
    bool inside = s->exitWhat.empty() ? !loops_.empty()
                                      : std::find(loops_.begin(), loops_.end(), s->exitWhat) !=
                                            loops_.end();
    if (!inside)
      throw ProgramFault(s->position, s->exitWhat.empty()
                                          ? "Exit is not inside a loop"
                                          : "Exit " + s->exitWhat + " is not inside a " +
                                                s->exitWhat + " loop");
    return s;
  }

  std::unique_ptr<Stmt> assignOrCall_() {
    Position at = current_().position;
    ExprPtr target = postfix_();
    if (atSymbol_("=")) {
      Position equals = take_().position;
      if (target->kind != ExprKind::Name && target->kind != ExprKind::Member)
        throw ProgramFault(equals, "only a variable or a method can be assigned to");
      auto s = make_(StmtKind::Assign, at);
      s->target = std::move(target);
      s->value = expression_();
      return s;
    }
    if (target->kind != ExprKind::Member)
      throw ProgramFault(at, "expected a method call or an assignment");
    // A method called as a statement may take its arguments without parentheses.
    if (!target->parentheses && current_().kind != TokenKind::EndOfLine &&
        !atKeyword_("Else")) {
      target->parentheses = true;
      do target->args.push_back(expression_());
      while (takeSymbol_(","));
      target = measured_(std::move(target));
    }
    auto s = make_(StmtKind::Call, at);
    s->target = std::move(target);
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
      throw ProgramFault(e->position, "the program is nested too deeply");
    return e;
  }

  ExprPtr binary_(Op op, Position at, ExprPtr left, ExprPtr right) {
    ExprPtr e = node_(ExprKind::Binary, at);
    e->op = op;
    e->args.push_back(std::move(left));
    e->args.push_back(std::move(right));
    return measured_(std::move(e));
  }

  ExprPtr expression_() {
    Nesting n(*this);
    return or_();
  }

  ExprPtr or_() {
    ExprPtr left = and_();
    while (atKeyword_("Or")) {
      Position at = take_().position;
      left = binary_(Op::Or, at, std::move(left), and_());
    }
    return left;
  }

  ExprPtr and_() {
    ExprPtr left = not_();
    while (atKeyword_("And")) {
      Position at = take_().position;
      left = binary_(Op::And, at, std::move(left), not_());
    }
    return left;
  }

  ExprPtr not_() {
    if (atKeyword_("Not")) {
      Nesting n(*this);
      ExprPtr e = node_(ExprKind::Unary, take_().position);
      e->op = Op::Not;
      e->args.push_back(not_());
      return measured_(std::move(e));
    }
    return compare_();
  }

  ExprPtr compare_() {
    ExprPtr left = concat_();
    for (;;) {
      Op op;
      if (atSymbol_("="))
        op = Op::Equal;
      else if (atSymbol_("<>"))
        op = Op::NotEqual;
      else if (atSymbol_("<"))
        op = Op::Less;
      else if (atSymbol_(">"))
        op = Op::Greater;
      else if (atSymbol_("<="))
        op = Op::LessOrEqual;
      else if (atSymbol_(">="))
        op = Op::GreaterOrEqual;
      else if (atKeyword_("Is"))
        op = Op::Is;
      else
        return left;
      Position at = take_().position;
      left = binary_(op, at, std::move(left), concat_());
    }
  }

  ExprPtr concat_() {
    ExprPtr left = additive_();
    while (atSymbol_("&")) {
      Position at = take_().position;
      left = binary_(Op::Concatenate, at, std::move(left), additive_());
    }
    return left;
  }

  ExprPtr additive_() {
    ExprPtr left = modulo_();
    while (atSymbol_("+") || atSymbol_("-")) {
      Op op = atSymbol_("+") ? Op::Add : Op::Subtract;
      Position at = take_().position;
      left = binary_(op, at, std::move(left), modulo_());
    }
    return left;
  }

  ExprPtr modulo_() {
    ExprPtr left = integerDivision_();
    while (atKeyword_("Mod")) {
      Position at = take_().position;
      left = binary_(Op::Modulo, at, std::move(left), integerDivision_());
    }
    return left;
  }

  ExprPtr integerDivision_() {
    ExprPtr left = multiplicative_();
    while (atSymbol_("\\")) {
      Position at = take_().position;
      left = binary_(Op::IntegerDivide, at, std::move(left), multiplicative_());
    }
    return left;
  }

  ExprPtr multiplicative_() {
    ExprPtr left = unary_();
    while (atSymbol_("*") || atSymbol_("/")) {
      Op op = atSymbol_("*") ? Op::Multiply : Op::Divide;
      Position at = take_().position;
      left = binary_(op, at, std::move(left), unary_());
    }
    return left;
  }

  ExprPtr unary_() {
    if (atSymbol_("-") || atSymbol_("+")) {
      Nesting n(*this);
      bool negate = atSymbol_("-");
      Position at = take_().position;
      ExprPtr operand = unary_();
      if (!negate) return operand;
      ExprPtr e = node_(ExprKind::Unary, at);
      e->op = Op::Negate;
      e->args.push_back(std::move(operand));
      return measured_(std::move(e));
    }
    return postfix_();
  }

  std::vector<ExprPtr> arguments_() {
    expectSymbol_("(");
    std::vector<ExprPtr> args;
    if (takeSymbol_(")")) return args;
    do args.push_back(expression_());
    while (takeSymbol_(","));
    expectSymbol_(")");
    return args;
  }

  ExprPtr postfix_() {
    ExprPtr e = primary_();
    while (atSymbol_(".")) {
      take_();
      if (current_().kind != TokenKind::Word) fail_("a method or property name");
      Token name = take_();
      ExprPtr m = node_(ExprKind::Member, name.position);
      m->text = name.text;
      m->target = std::move(e);
      if (atSymbol_("(")) {
        m->parentheses = true;
        m->args = arguments_();
      }
      e = measured_(std::move(m));
    }
    return e;
  }

  ExprPtr primary_() {
    const Token& t = current_();
    switch (t.kind) {
      case TokenKind::Integer: {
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
            ExprPtr e = node_(ExprKind::Function, name.position);
            e->text = name.text;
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
  int depth_ = 0;
  std::vector<std::string> loops_;  // "For" and "While", innermost last
};

}  // namespace

Program parseProgram(const std::string& source) { return Parser(tokenize(source)).program(); }

}  // namespace interpreter
