#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brannox-ai/agent/protocol.hpp"

namespace brannox_ai::agent {
namespace {

TEST(AgentFrames, AnyCutOfTheStreamGivesTheSameMessages) {
  const std::string stream = frame(R"({"a":1})") + frame("") + frame(R"({"b":"é"})") +
                             "content-length:  3 \r\nContent-Type: x\r\n\r\n[1]";
  const std::vector<std::string> want = {R"({"a":1})", "", R"({"b":"é"})", "[1]"};
  for (std::size_t step = 1; step <= stream.size(); ++step) {
    FrameReader reader;
    std::vector<std::string> got;
    for (std::size_t at = 0; at < stream.size(); at += step) {
      ASSERT_TRUE(reader.feed(std::string_view(stream).substr(at, step), got)) << step;
    }
    EXPECT_EQ(got, want) << step;
    EXPECT_FALSE(reader.partial());
  }
}

TEST(AgentFrames, BrokenHeadersEndTheConnection) {
  const std::string broken[] = {
      "Content-Type: x\r\n\r\n{}",
      "Content-Length: 1x\r\n\r\n{}",
      "Content-Length: \r\n\r\n{}",
      "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
      "no colon here\r\n\r\n{}",
      "Content-Length: " + std::to_string(BODY_LIMIT + 1) + "\r\n\r\n",
      "X-Pad: " + std::string(HEADER_LIMIT, 'p'),
      "Content-Length: 2\r\nX-Pad: " + std::string(HEADER_LIMIT, 'p') + "\r\n\r\n{}",
  };
  for (const std::string& text : broken) {
    FrameReader reader;
    std::vector<std::string> got;
    EXPECT_FALSE(reader.feed(text, got)) << text.substr(0, 60);
    EXPECT_TRUE(reader.failed());
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(reader.feed(frame("{}"), got));  // nothing more is taken
  }
  // The largest body is still a length the reader accepts.
  FrameReader reader;
  std::vector<std::string> got;
  EXPECT_TRUE(reader.feed("Content-Length: " + std::to_string(BODY_LIMIT) + "\r\n\r\n", got));
}

TEST(AgentMessages, DecodeTheThreeKinds) {
  auto request = decode_message(R"({"jsonrpc":"2.0","id":"x1","method":"tool.call","params":{"a":1}})");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->kind, Message::Kind::Request);
  EXPECT_EQ(request->id, kv_json::Value("x1"));
  auto note = decode_message(R"({"jsonrpc":"2.0","method":"session.event","params":{}})");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->kind, Message::Kind::Notification);
  auto error = decode_message(R"({"jsonrpc":"2.0","id":4,"error":{"code":-32004,"message":"gone"}})");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->has_error);
  EXPECT_EQ(error->error_code, -32004);
  EXPECT_EQ(error->error_message, "gone");
  auto result = decode_message(R"({"jsonrpc":"2.0","id":4,"result":null})");
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->result.is_null());

  for (std::string_view bad : {"[]", "{", R"({"id":1})", R"({"method":3})", R"({"id":true,"result":1})",
                               R"({"result":1})", R"({"id":1,"error":"x"})"}) {
    EXPECT_FALSE(decode_message(bad)) << bad;
  }
  EXPECT_EQ(encode_request(7, "models.list", kv_json::Value(kv_json::Object{})),
            R"({"jsonrpc":"2.0","id":7,"method":"models.list","params":{}})");
}

}  // namespace
}  // namespace brannox_ai::agent
