#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-kicad/sexpr/read.hpp"

namespace kv_kicad {
namespace {

std::string error_text(std::string_view text, SexprLimits limits = {}) {
  auto parsed = parse_sexpr(text, limits);
  if (parsed) return "(parsed)";
  return parsed.error().to_text();
}

struct MessageCase {
  std::string text;
  std::string expected;  // the error as shown
};

TEST(SexprRead, MessagesWithTheirLines) {
  const std::vector<MessageCase> cases = {
      {"", "the file is empty"},
      {"  \n# only a note\n\t\n", "the file is empty"},
      {"\n\nword", "line 1: the file doesn't start with a list"},
      {"\xEF\xBB\xBF(a)", "line 1: the file doesn't start with a list"},
      {"(a)\n(b)", "line 2: there is more after the end of the top-level list"},
      {"(a))", "line 1: there is a `)` that closes no list"},
      {"((a)\n", "line 2: the file ends inside 1 unclosed list"},
      {"(((", "line 1: the file ends inside 3 unclosed lists"},
      {"(a\n\"open\n\n", "line 2: a string is never closed with `\"`"},
      {"(a\n\"\\377\")", "line 2: a string isn't valid UTF-8"},
      {"(a\n\"x\ny\\377\")", "line 3: a string isn't valid UTF-8"},
      {"(a \xC3(b))", "line 1: a token isn't valid UTF-8"},
      {"(a \xED\xA0\x80)", "line 1: a token isn't valid UTF-8"},
      {"(a \"\\", "line 1: a string is never closed with `\"`"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.text), c.expected) << c.text;
}

TEST(SexprRead, DepthLimitCountsAtEachOpening) {
  auto nested = [](int n) { return std::string(n, '(') + std::string(n, ')'); };
  EXPECT_TRUE(parse_sexpr(nested(64)));
  EXPECT_EQ(error_text("\n\n" + nested(65)), "line 3: lists are nested more than 64 deep");
}

TEST(SexprRead, ItemLimitCountsOpeningsAndAtoms) {
  SexprLimits limits;
  limits.items = 5;  // ( a b ( c
  EXPECT_TRUE(parse_sexpr("(a b (c))", limits));
  limits.items = 4;
  EXPECT_EQ(error_text("(a b (c))", limits),
            "line 1: the file has more than 4 items, more than this reader accepts");
}

TEST(SexprRead, TokenLimitIsExact) {
  const std::size_t limit = 4'194'304;
  std::string token(limit, 'a');
  EXPECT_TRUE(parse_sexpr("(" + token + ")"));
  EXPECT_EQ(error_text("(" + token + "a)"),
            "line 1: a token is longer than the 4 MB this reader accepts");
  // A string counts its bytes after escapes: 4 MiB of escaped letters fit.
  std::string escaped;
  escaped.reserve(limit * 2);
  for (std::size_t i = 0; i < limit; ++i) escaped += "\\n";
  EXPECT_TRUE(parse_sexpr("(\"" + escaped + "\")"));
  EXPECT_EQ(error_text("(\n\"" + escaped + "x\")"),
            "line 2: a token is longer than the 4 MB this reader accepts");
}

TEST(SexprRead, FileLimitCountsTheBytesTaken) {
  const std::size_t limit = 268'435'456;
  std::string text(limit, ' ');
  text[0] = '(';
  text[1] = 'a';
  text[limit - 1] = ')';
  auto exact = parse_sexpr(text);
  ASSERT_TRUE(exact) << exact.error().to_text();
  text.push_back(' ');
  EXPECT_EQ(error_text(text), "line 1: the file is larger than the 256 MB this reader accepts");
}

TEST(SexprRead, AtomKindsAndLines) {
  auto tree = parse_sexpr(
      "(kicad_pcb\n  (net 0 \"\")\n# note line\n   # indented note\n  (x #PWR a\"b \"b\"c))\n");
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->items.size(), 3u);
  EXPECT_EQ(tree->line, 1u);
  const Sexpr& net = tree->items[1];
  EXPECT_EQ(net.line, 2u);
  EXPECT_EQ(net.items[1].kind, Sexpr::Kind::Number);
  EXPECT_EQ(net.items[2].kind, Sexpr::Kind::Str);
  const Sexpr& x = tree->items[2];
  EXPECT_EQ(x.line, 5u);
  ASSERT_EQ(x.items.size(), 5u);
  EXPECT_TRUE(x.items[1].is_symbol("#PWR"));
  EXPECT_TRUE(x.items[2].is_symbol("a\"b"));
  EXPECT_EQ(x.items[3].kind, Sexpr::Kind::Str);
  EXPECT_EQ(x.items[3].text, "b");
  EXPECT_TRUE(x.items[4].is_symbol("c"));
}

TEST(SexprRead, HashAfterATokenIsASymbol) {
  auto tree = parse_sexpr("(a #b # c)");
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->items.size(), 4u);
  EXPECT_TRUE(tree->items[1].is_symbol("#b"));
  EXPECT_TRUE(tree->items[2].is_symbol("#"));
}

TEST(SexprRead, NulAndCarriageReturnAreBlanks) {
  auto tree = parse_sexpr(std::string("(a\0b\r\nc)", 9));
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->items.size(), 3u);
  EXPECT_TRUE(tree->items[1].is_symbol("b"));
}

TEST(SexprRead, ListLineIsTheLineOfItsParenthesis) {
  auto tree = parse_sexpr("(a (\nb\n)\n\"x\ny\" \"\\n\" (c))");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->items[1].line, 1u);
  EXPECT_EQ(tree->items[4].line, 5u);  // the raw line feed counts, the escape does not
}

struct EscapeCase {
  std::string body;  // between the quotes
  std::string text;
};

TEST(SexprRead, Escapes) {
  const std::vector<EscapeCase> cases = {
      {"\\\"\\\\", "\"\\"},
      {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
      {"\\x41\\101\\q", "AA\\q"},
      {"\\xZ", "xZ"},
      {"\\x4g", "\x04g"},
      {"\\x414", "A4"},
      {"\\x4A\\x4a", "JJ"},
      {"\\0", std::string(1, '\0')},
      {"\\1012", "A2"},
      {"\\18",
       "\x01"
       "8"},
      {"\\777", ""},  // 0xFF alone is no UTF-8: checked below
      {"\\303\\251", "\xC3\xA9"},
      {"a\\\nb", "a\\\nb"},
  };
  for (const auto& c : cases) {
    auto tree = parse_sexpr("(s \"" + c.body + "\")");
    if (c.body == "\\777") {
      ASSERT_FALSE(tree);
      EXPECT_EQ(tree.error().message, "a string isn't valid UTF-8");
      continue;
    }
    ASSERT_TRUE(tree) << c.body << ": " << tree.error().to_text();
    EXPECT_EQ(tree->items[1].text, c.text) << c.body;
  }
}

TEST(SexprRead, NumberGrammar) {
  for (const char* n : {"0", "-1.27", "+5", "1.", ".5", "-.5", "1e3", "1.e5", "2.5E-3", "1e+7"}) {
    EXPECT_TRUE(is_sexpr_number(n)) << n;
  }
  for (const char* s : {"+", "-", ".", "1e", "1e+", "e5", ".e5", "1..5", "1.2.3", "0x10", "1_000",
                        "inf", "nan", "1,5", "", "-.", "1e5.", "--1"}) {
    EXPECT_FALSE(is_sexpr_number(s)) << s;
  }
  auto tree = parse_sexpr("(n 1. 1e)");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->items[1].kind, Sexpr::Kind::Number);
  EXPECT_EQ(tree->items[1].text, "1.");  // kept as written
  EXPECT_EQ(tree->items[2].kind, Sexpr::Kind::Symbol);
}

TEST(SexprStream, OpenReadFinish) {
  SexprReader reader(std::string_view("(kicad_sch (a 1)\n b (c))"), SexprLimits{});
  auto name = open_sexpr_stream(reader);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "kicad_sch");
  std::vector<std::string> heads;
  for (;;) {
    auto value = read_sexpr_value(reader);
    ASSERT_TRUE(value);
    if (!*value) break;
    heads.push_back((*value)->is_list() ? std::string((*value)->head_name()) : (*value)->text);
  }
  EXPECT_EQ(heads, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(finish_sexpr_stream(reader));
}

TEST(SexprStream, Messages) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", "the file is empty"},
      {"\n# x\n", "the file is empty"},
      {"\nword", "line 2: expected a list"},
      {"(\"name\" 1)", "line 1: expected a list name after `(`"},
      {"(", "line 1: expected a list name after `(`"},
      {"(1 a)", "line 1: expected a list name after `(`"},
  };
  for (const auto& c : cases) {
    SexprReader reader(std::string_view(c.text), SexprLimits{});
    auto name = open_sexpr_stream(reader);
    ASSERT_FALSE(name) << c.text;
    EXPECT_EQ(name.error().to_text(), c.expected) << c.text;
  }
  // parse_sexpr takes a list without a name.
  EXPECT_TRUE(parse_sexpr("(\"name\" 1)"));
  SexprReader two(std::string_view("(a)\n(b)"), SexprLimits{});
  ASSERT_TRUE(open_sexpr_stream(two));
  ASSERT_TRUE(read_sexpr_value(two));
  auto end = finish_sexpr_stream(two);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().to_text(), "line 2: there is more after the end of the top-level list");
}

// Every token and line, read through a buffer of the given size.
std::vector<std::string> token_trace(std::string_view text, std::size_t buffer) {
  SexprReader reader(text, SexprLimits{}, buffer);
  std::vector<std::string> trace;
  for (;;) {
    auto token = read_sexpr(reader);
    if (!token) {
      trace.push_back("error " + token.error().to_text());
      return trace;
    }
    trace.push_back(std::to_string(static_cast<int>(token->kind)) + " " + std::string(token->text) + " " +
                    std::to_string(token->line) + " @" + std::to_string(reader.line()));
    if (token->kind == SexprToken::Kind::End) return trace;
  }
}

TEST(SexprRead, SmallBuffersGiveTheSameTokens) {
  const std::string text =
      "(kicad_symbol_lib (version 20211014)\n"
      "  # a note at line start\n"
      "  (symbol \"Device:R\" (pin_names (offset 0)) #PWR\n"
      "    (property \"Value\" \"multi\nline \\x41\\101\\q\\\" end\" (at 1.27 -2.54 90))\n"
      "    (long_token_spanning_several_buffers_of_seven_bytes 1.e5 .5)\n"
      "  )\n"
      ")\n";
  const auto reference = token_trace(text, SEXPR_BUFFER_BYTES);
  for (std::size_t size : {1u, 2u, 3u, 7u, 13u}) {
    EXPECT_EQ(token_trace(text, size), reference) << "buffer " << size;
  }
  // An unclosed string across buffers reports its first line the same way.
  const std::string open = "(a\n\n \"x\\\n\ny";
  EXPECT_EQ(token_trace(open, 7), token_trace(open, SEXPR_BUFFER_BYTES));
  // A string over the token limit names the line of its first byte past the
  // limit, whichever buffer the read runs through.
  SexprLimits small;
  small.token_bytes = 8;
  const std::string long_string = "(a \"1\n2\n3\n4\n5\n6\n7\n8\n9\")";
  for (std::size_t size : {1u, 2u, 3u, 7u, 13u, 65'536u}) {
    SexprReader reader(long_string, small, size);
    auto tree = read_sexpr_value(reader);
    ASSERT_FALSE(tree) << "buffer " << size;
    EXPECT_EQ(tree.error().to_text(), "line 5: a token is longer than the 1 MB this reader accepts")
        << "buffer " << size;
  }
}

}  // namespace
}  // namespace kv_kicad

namespace kv_kicad {
namespace {

TEST(KicadErrorText, ContextKeepsTheLine) {
  const KicadError inner{"`at` needs a number in position 2", 7};
  const KicadError outer = inner.context("unit `R_1_1`").context("symbol `R`");
  EXPECT_EQ(outer.to_text(), "line 7: symbol `R`: unit `R_1_1`: `at` needs a number in position 2");
  const KicadError lineless{"the file is empty", std::nullopt};
  EXPECT_EQ(lineless.context("x").to_text(), "x: the file is empty");
}

}  // namespace
}  // namespace kv_kicad
