// The built-in functions' rules for numbers and text, as plain functions over values:
// Format, Val, Abs, and the character functions (Len, Left, Right, Mid, InStr, Chr, Asc).
// builtins.cpp checks each call's arguments and calls these to compute it; nothing here
// knows about nodes, frames or cells.
//
// Text is UTF-8, as the program's source is, and the character functions count code
// points: Len(Chr(200)) is 1 and Asc(Chr(200)) 200. A byte that starts no well-formed
// sequence (the source may hold such a byte inside a string) counts as one character,
// whose Asc is the byte. Most strings are ASCII, where a character is a byte: each
// function takes `ascii`, the length of the start of s known to be ASCII (0 when nothing is
// known, cells.h keeps it for a string), and finds a place within it at once; beyond it,
// by a scan from there, so on text that is not ASCII Mid(s, i, 1) costs time in
// proportion to i.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/types.h"

namespace interpreter {

// Format(value, mask): masks of "#" and "0" digits, one ".", and "," grouping thousands.
// The digits are the exact decimal value of the Double rounded to the mask's decimals,
// however many there are; INF, -INF and NaN read as Str writes them.
std::string formatNumber(double value, const std::string& mask);

// Val(text): the number at the start of text, read as far as it goes and no further:
// spaces and tabs, then a decimal number (sign, digits, ".", digits, an exponent "e" with
// digits), or, with no space before it, &h, &o or &b and the digits of that base, read
// unsigned. 0 when there is no number there.
double parseVal(const std::string& text);

// Abs of an integer of the given type: its negation wraps as the type's arithmetic does,
// so the type's minimum is its own Abs.
int64_t absoluteWord(int64_t value, Base base);

// The number of characters in s.
int64_t textLength(const std::string& s, size_t ascii);

// The first (Left) or last (Right) n characters of s; all of s when n is more, "" when
// n is 0 or less.
std::string textLeft(const std::string& s, int64_t n, size_t ascii);
std::string textRight(const std::string& s, int64_t n, size_t ascii);

// Mid(s, start, length): length characters from the start-th (counting from 1; a start
// below 1 is 1); with length below 0, all the rest.
std::string textMid(const std::string& s, int64_t start, int64_t length, size_t ascii);

// InStr(start, text, find): the place (from 1) of the first find in text at or after the
// start-th character, ignoring case; 0 when there is none.
int64_t textFind(int64_t start, const std::string& text, const std::string& find, size_t ascii);

// Where key, already folded (foldedName), first stands in text from byte `from` on,
// text's letters folded as they are compared: std::string::find over the folded text,
// without making it. Folding changes ASCII letters only, so the byte offsets of the text
// are those of its folded form.
size_t foldedFind(const std::string& text, const std::string& key, size_t from);

// a and b compared as their folded forms compare (std::string::compare's sign).
int foldedCompare(const std::string& a, const std::string& b);

// The characters of s, in order, each as its own string (Split with an empty separator).
std::vector<std::string> textCharacters(const std::string& s);

// Chr(code): the character with that code point, in UTF-8; "" for a number that is no
// code point (below 0, above &h10FFFF, or a surrogate &hD800 to &hDFFF).
std::string characterOf(int64_t code);

// Asc(s): the code point of the first character of s; 0 for "".
int64_t codeOfFirst(const std::string& s);

}  // namespace interpreter
