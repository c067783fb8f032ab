// Every block and interface record on every reading route (tracked and
// plain value, tracked and plain text, buffered) and written back: keys,
// defaults, null, the untagged setting, conditions, bytes, array forms.
#include <gtest/gtest.h>

#include "kv-library/block.hpp"
#include "route_harness.hpp"

namespace kv_library {
namespace {

using testing::check_routes;
using testing::form_reader;
using testing::FormReader;
using testing::RouteCase;

struct Row {
  FormReader read;
  RouteCase c;
};

// clang-format off
const Row ROWS[] = {
    {form_reader<BlockPart>(), {R"({"id":"u1"})", "ok {\"id\":\"u1\"}", {}}},
    {form_reader<BlockPart>(), {R"({"id":"u1","DNP":true})", "DNP | unknown field `DNP`, expected one of `id`, `part`, `block`, `value`, `package`, `params`, `name`, `dnp`, `note`, `extended`, `legend`, `when`", "DNP | unknown field `DNP`, expected one of `id`, `part`, `block`, `value`, `package`, `params`, `name`, `dnp`, `note`, `extended`, `legend`, `when` at line 1 column 16"}},
    {form_reader<BlockPart>(), {R"({"part":"r"})", ". | missing field `id`", ". | missing field `id` at line 1 column 11"}},
    {form_reader<BlockPart>(), {R"({"id":"u1","value":{"param":"output","note":1}})", "ok {\"id\":\"u1\",\"value\":{\"param\":\"output\"}}", {}}},
    {form_reader<BlockPart>(), {R"({"id":"u1","value":10})", "value | data did not match any variant of untagged enum Setting", "value | data did not match any variant of untagged enum Setting at line 1 column 21"}},
    {form_reader<BlockPart>(), {R"({"id":"u1","value":{"param":3}})", "value | data did not match any variant of untagged enum Setting", "value | data did not match any variant of untagged enum Setting at line 1 column 30"}},
    {form_reader<BlockPart>(), {R"({"id":"u1","value":{"name":"size"}})", "value | data did not match any variant of untagged enum Setting", "value | data did not match any variant of untagged enum Setting at line 1 column 34"}},
    {form_reader<BlockPart>(), {R"({"id":"u1","value":null,"package":"0402"})", "ok {\"id\":\"u1\",\"package\":\"0402\"}", {}}},
    {form_reader<BlockPart>(), {R"({"id":"u1","dnp":null})", "dnp | invalid type: null, expected a boolean", "dnp | invalid type: null, expected a boolean at line 1 column 21"}},
    {form_reader<BlockPart>(), {R"({"id":"u1","params":null})", "params | invalid type: null, expected a map", "params | invalid type: null, expected a map at line 1 column 24"}},
    {form_reader<BlockPart>(), {R"({"id":"u1","legend":{"1":5}})", "legend.1 | invalid type: integer `5`, expected a string", "legend.1 | invalid type: integer `5`, expected a string at line 1 column 26"}},
    {form_reader<BlockPart>(), {R"({"id":"u1","dnp":true,"dnp":false})", "ok {\"id\":\"u1\"}", ". | duplicate field `dnp` at line 1 column 27", "duplicate field `dnp`"}},
    {form_reader<BlockPart>(), {R"({"id":"u1","dnp":false,"legend":{},"params":{},"when":{}})", "ok {\"id\":\"u1\",\"when\":{}}", {}}},
    {form_reader<BlockPart>(), {R"({"id":"u1","when":{"count":2}})", "when.count | invalid type: integer `2`, expected a choice, a list of choices, or true/false", "when.count | invalid type: integer `2`, expected a choice, a list of choices, or true/false at line 1 column 28"}},
    {form_reader<BlockPart>(), {R"({"id":"u1","when":{"count":["1",2]}})", "when.count[1] | invalid type: integer `2`, expected a string", "when.count[1] | invalid type: integer `2`, expected a string at line 1 column 33"}},
    {form_reader<BlockPart>(), {R"({"id":"u1","when":{"converter":["a","b"],"levelShift":true,"x":[]}})", "ok {\"id\":\"u1\",\"when\":{\"converter\":[\"a\",\"b\"],\"levelShift\":true,\"x\":[]}}", {}}},
    {form_reader<BlockPart>(), {R"({"id":"u1","when":null})", "ok {\"id\":\"u1\"}", {}}},
    {form_reader<BlockPart>(), {R"(["R1"])", "ok {\"id\":\"R1\"}", {}}},
    {form_reader<BlockPart>(), {R"([])", ". | invalid length 0, expected struct BlockPart with 12 elements", ". | invalid length 0, expected struct BlockPart with 12 elements at line 1 column 1"}},
    {form_reader<BlockPart>(), {R"(["R1",null,null,4.7])", "[3] | data did not match any variant of untagged enum Setting", "[3] | data did not match any variant of untagged enum Setting at line 1 column 19"}},
    {form_reader<Port>(), {R"({"id":"GND","description":"Ground","interface":"ground","role":"ground"})", "ok {\"id\":\"GND\",\"description\":\"Ground\",\"interface\":\"ground\",\"role\":\"ground\"}", {}}},
    {form_reader<Port>(), {R"({"description":"Ground"})", ". | missing field `id`", ". | missing field `id` at line 1 column 23"}},
    {form_reader<Port>(), {R"({"id":"GND"})", ". | missing field `description`", ". | missing field `description` at line 1 column 11"}},
    {form_reader<Port>(), {R"({"id":"SDA","description":"d","direction":{"openDrain":null}})", "ok {\"id\":\"SDA\",\"description\":\"d\",\"direction\":\"openDrain\"}", {}}},
    {form_reader<Port>(), {R"({"id":"SDA","description":"d","direction":"open-drain"})", "direction | unknown variant `open-drain`, expected one of `in`, `out`, `bidirectional`, `openDrain`, `passive`, `powerIn`, `powerOut`", "direction | unknown variant `open-drain`, expected one of `in`, `out`, `bidirectional`, `openDrain`, `passive`, `powerIn`, `powerOut` at line 1 column 54"}},
    {form_reader<Port>(), {R"({"id":"SDA","description":"d","direction":5})", "direction | invalid type: integer `5`, expected string or map", "direction | expected value at line 1 column 43"}},
    {form_reader<Port>(), {R"({"id":"P","description":"d","signals":{"SDA":"j1.3","SCL":4}})", "signals.SCL | invalid type: integer `4`, expected a string", "signals.SCL | invalid type: integer `4`, expected a string at line 1 column 59"}},
    {form_reader<Port>(), {R"({"id":"P","description":"d","signals":null})", "signals | invalid type: null, expected a map", "signals | invalid type: null, expected a map at line 1 column 42"}},
    {form_reader<Port>(), {R"({"id":"P","description":"d","voltage":{"min":4.75,"max":5.25},"when":null})", "ok {\"id\":\"P\",\"description\":\"d\",\"voltage\":{\"min\":4.75,\"max\":5.25}}", {}}},
    {form_reader<Port>(), {R"(["VIN","Input"])", "ok {\"id\":\"VIN\",\"description\":\"Input\"}", {}}},
    {form_reader<Port>(), {R"(["VIN"])", ". | invalid length 1, expected struct Port with 9 elements", ". | invalid length 1, expected struct Port with 9 elements at line 1 column 6"}},
    {form_reader<BlockNet>(), {R"({})", "ok {}", {}}},
    {form_reader<BlockNet>(), {R"({"pins":null})", "pins | invalid type: null, expected a sequence", "pins | invalid type: null, expected a sequence at line 1 column 12"}},
    {form_reader<BlockNet>(), {R"({"net":"x"})", "net | unknown field `net`, expected one of `name`, `pins`, `connect`, `when`", "net | unknown field `net`, expected one of `name`, `pins`, `connect`, `when` at line 1 column 6"}},
    {form_reader<BlockNet>(), {R"([])", "ok {}", {}}},
    {form_reader<BlockNet>(), {R"({"pins":["3V3","r_sda.1"],"when":{"pullUps":true}})", "ok {\"pins\":[\"3V3\",\"r_sda.1\"],\"when\":{\"pullUps\":true}}", {}}},
    {form_reader<BlockNc>(), {R"({"note":"unused"})", ". | missing field `pins`", ". | missing field `pins` at line 1 column 16"}},
    {form_reader<BlockNc>(), {R"({"pins":[]})", "ok {\"pins\":[]}", {}}},
    {form_reader<BlockNc>(), {R"({"pins":["u1.NC",5]})", "pins[1] | invalid type: integer `5`, expected a string", "pins[1] | invalid type: integer `5`, expected a string at line 1 column 18"}},
    {form_reader<BlockNc>(), {R"([])", ". | invalid length 0, expected struct BlockNc with 3 elements", ". | invalid length 0, expected struct BlockNc with 3 elements at line 1 column 1"}},
    {form_reader<BlockNc>(), {R"([["u1.NC"]])", "ok {\"pins\":[\"u1.NC\"]}", {}}},
    {form_reader<LayoutTemplate>(), {R"({})", "ok {}", {}}},
    {form_reader<LayoutTemplate>(), {R"({"isolation":null})", "ok {}", {}}},
    {form_reader<LayoutTemplate>(), {R"({"near":null})", "near | invalid type: null, expected a sequence", "near | invalid type: null, expected a sequence at line 1 column 12"}},
    {form_reader<LayoutTemplate>(), {R"([])", "ok {}", {}}},
    {form_reader<LayoutTemplate>(), {R"([null])", "ok {}", {}}},
    {form_reader<LayoutTemplate>(), {R"({"place":{"r_scl":{"at":[0,-1.2]}}})", "ok {\"place\":{\"r_scl\":{\"at\":[0.0,-1.2],\"rotate\":0.0}}}", {}}},
    {form_reader<LayoutTemplate>(), {R"({"anchor":"u1","near":[{"part":"c_dec","to":"u1.VCC","max":3}]})", "ok {\"anchor\":\"u1\",\"near\":[{\"part\":\"c_dec\",\"to\":\"u1.VCC\",\"max\":3.0}]}", {}}},
    {form_reader<LayoutTemplate>(), {R"({"isolation":[]})", "ok {\"isolation\":[]}", {}}},
    {form_reader<Placement>(), {R"({})", ". | missing field `at`", ". | missing field `at` at line 1 column 1"}},
    {form_reader<Placement>(), {R"([[1,2]])", "ok {\"at\":[1.0,2.0],\"rotate\":0.0}", {}}},
    {form_reader<Near>(), {R"({"part":"c","to":"u1.VCC"})", ". | missing field `max`", ". | missing field `max` at line 1 column 25"}},
    {form_reader<Near>(), {R"({"part":"c","to":"u1.VCC","max":0,"near":1})", "near | unknown field `near`, expected one of `part`, `to`, `max`", "near | unknown field `near`, expected one of `part`, `to`, `max` at line 1 column 40"}},
    {form_reader<Near>(), {R"(["c","u1.VCC"])", ". | invalid length 2, expected struct Near with 3 elements", ". | invalid length 2, expected struct Near with 3 elements at line 1 column 13"}},
    {form_reader<Group>(), {R"({"parts":"r1","max":3})", "parts | invalid type: string \"r1\", expected a sequence", "parts | invalid type: string \"r1\", expected a sequence at line 1 column 13"}},
    {form_reader<Group>(), {R"({"parts":["r1"],"max":3,"note":null})", "ok {\"parts\":[\"r1\"],\"max\":3.0}", {}}},
    {form_reader<Group>(), {R"({"parts":["r1"],"max":3,"notes":"x"})", "notes | unknown field `notes`, expected one of `parts`, `max`, `note`", "notes | unknown field `notes`, expected one of `parts`, `max`, `note` at line 1 column 31"}},
    {form_reader<Group>(), {R"([["r1"],"3"])", "[1] | invalid type: string \"3\", expected f64", "[1] | invalid type: string \"3\", expected f64 at line 1 column 11"}},
    {form_reader<BlockIsolation>(), {R"([["u2"],["x"]])", ". | invalid length 2, expected struct BlockIsolation with 5 elements", ". | invalid length 2, expected struct BlockIsolation with 5 elements at line 1 column 13"}},
    {form_reader<BlockIsolation>(), {R"([["u2"],["x"],3])", "ok {\"barrier\":[\"u2\"],\"field\":[\"x\"],\"gap\":3.0}", {}}},
    {form_reader<BlockIsolation>(), {R"({"barrier":["u2"],"field":["J1"],"gap":3,"when":{}})", "ok {\"barrier\":[\"u2\"],\"field\":[\"J1\"],\"gap\":3.0,\"when\":{}}", {}}},
    {form_reader<Note>(), {R"({"cite":"x"})", ". | missing field `text`", ". | missing field `text` at line 1 column 11"}},
    {form_reader<Note>(), {R"(["t"])", "ok {\"text\":\"t\"}", {}}},
    {form_reader<FirmwareStep>(), {R"({"text":"t","cite":"c","waitUs":1200})", "ok {\"text\":\"t\",\"cite\":\"c\",\"waitUs\":1200}", {}}},
    {form_reader<FirmwareStep>(), {R"({"text":"t","cite":"c","waitUs":1.5})", "waitUs | invalid type: floating point `1.5`, expected u32", "waitUs | invalid type: floating point `1.5`, expected u32 at line 1 column 35"}},
    {form_reader<FirmwareStep>(), {R"({"text":"t","cite":"c","waitUs":-1})", "waitUs | invalid value: integer `-1`, expected u32", "waitUs | invalid value: integer `-1`, expected u32 at line 1 column 34"}},
    {form_reader<FirmwareStep>(), {R"({"text":"t","cite":"c","waitUs":4294967296})", "waitUs | invalid value: integer `4294967296`, expected u32", "waitUs | invalid value: integer `4294967296`, expected u32 at line 1 column 42"}},
    {form_reader<FirmwareStep>(), {R"({"text":"t","waitus":1})", "waitus | unknown field `waitus`, expected one of `part`, `text`, `cite`, `i2c`, `gpio`, `waitUs`, `when`", "waitus | unknown field `waitus`, expected one of `part`, `text`, `cite`, `i2c`, `gpio`, `waitUs`, `when` at line 1 column 20"}},
    {form_reader<FirmwareStep>(), {R"({"cite":"c"})", ". | missing field `text`", ". | missing field `text` at line 1 column 11"}},
    {form_reader<FirmwareStep>(), {R"({})", ". | missing field `text`", ". | missing field `text` at line 1 column 1"}},
    {form_reader<FirmwareStep>(), {R"([])", ". | invalid length 1, expected struct FirmwareStep with 7 elements", ". | invalid length 1, expected struct FirmwareStep with 7 elements at line 1 column 1"}},
    {form_reader<FirmwareStep>(), {R"([null,"t","c"])", "ok {\"text\":\"t\",\"cite\":\"c\"}", {}}},
    {form_reader<FirmwareStep>(), {R"({"part":null,"text":"t","cite":"c","i2c":{"register":["0x89"],"set":"0x01"},"gpio":{"pin":"XSHUT","level":"high"}})", "ok {\"text\":\"t\",\"cite\":\"c\",\"i2c\":{\"register\":[\"0x89\"],\"set\":\"0x01\"},\"gpio\":{\"pin\":\"XSHUT\",\"level\":\"high\"}}", {}}},
    {form_reader<RegisterWrite>(), {R"({"register":["0x00","0x89"],"set":"0xd0","clear":"0X0a","value":"0x7"})", "ok {\"register\":[\"0x00\",\"0x89\"],\"set\":\"0xD0\",\"clear\":\"0x0A\",\"value\":\"0x07\"}", {}}},
    {form_reader<RegisterWrite>(), {R"({"register":["0x10"],"set":"0x1"})", "ok {\"register\":[\"0x10\"],\"set\":\"0x01\"}", {}}},
    {form_reader<RegisterWrite>(), {R"({"register":["0x10"],"set":"0x+F"})", "ok {\"register\":[\"0x10\"],\"set\":\"0x0F\"}", {}}},
    {form_reader<RegisterWrite>(), {R"({"register":["0x10"],"set":"0x-7"})", "set | write a byte as hex, like \"0xD0\", not `0x-7`.", "set | write a byte as hex, like \"0xD0\", not `0x-7`. at line 1 column 33"}},
    {form_reader<RegisterWrite>(), {R"({"register":["0x10"],"set":"1"})", "set | write a byte as hex, like \"0xD0\", not `1`.", "set | write a byte as hex, like \"0xD0\", not `1`. at line 1 column 30"}},
    {form_reader<RegisterWrite>(), {R"({"register":["0x10"],"set":"0x100"})", "set | write a byte as hex, like \"0xD0\", not `0x100`.", "set | write a byte as hex, like \"0xD0\", not `0x100`. at line 1 column 34"}},
    {form_reader<RegisterWrite>(), {R"({"register":["0x10"],"set":null})", "set | invalid type: null, expected a string", "set | invalid type: null, expected a string at line 1 column 31"}},
    {form_reader<RegisterWrite>(), {R"({"register":["0x10"],"set":208})", "set | invalid type: integer `208`, expected a string", "set | invalid type: integer `208`, expected a string at line 1 column 30"}},
    {form_reader<RegisterWrite>(), {R"({"register":"0x89"})", "register | invalid type: string \"0x89\", expected a sequence", "register | invalid type: string \"0x89\", expected a sequence at line 1 column 18"}},
    {form_reader<RegisterWrite>(), {R"({"register":["0x89","89"]})", "register | write a byte as hex, like \"0xD0\", not `89`.", "register | write a byte as hex, like \"0xD0\", not `89`. at line 1 column 25"}},
    {form_reader<RegisterWrite>(), {R"({"register":[]})", "ok {\"register\":[]}", {}}},
    {form_reader<RegisterWrite>(), {R"([["0x10"],"0x01"])", "ok {\"register\":[\"0x10\"],\"set\":\"0x01\"}", {}}},
    {form_reader<RegisterWrite>(), {R"([["0x10"],null])", "[1] | invalid type: null, expected a string", "[1] | invalid type: null, expected a string at line 1 column 14"}},
    {form_reader<RegisterWrite>(), {R"(["0x10"])", "[0] | invalid type: string \"0x10\", expected a sequence", "[0] | invalid type: string \"0x10\", expected a sequence at line 1 column 7"}},
    {form_reader<PinLevel>(), {R"({"pin":"XSHUT","level":{"high":null}})", "ok {\"pin\":\"XSHUT\",\"level\":\"high\"}", {}}},
    {form_reader<PinLevel>(), {R"({"pin":"XSHUT","level":"HIGH"})", "level | unknown variant `HIGH`, expected `high` or `low`", "level | unknown variant `HIGH`, expected `high` or `low` at line 1 column 29"}},
    {form_reader<PinLevel>(), {R"({})", ". | missing field `pin`", ". | missing field `pin` at line 1 column 1"}},
    {form_reader<PinLevel>(), {R"(["BOOT0"])", ". | invalid length 1, expected struct PinLevel with 2 elements", ". | invalid length 1, expected struct PinLevel with 2 elements at line 1 column 8"}},
    {form_reader<PinLevel>(), {R"(["BOOT0","high","x"])", ". | invalid length 3, expected fewer elements in array", ". | trailing characters at line 1 column 17", "invalid length 3, expected 2 elements in sequence"}},
    {form_reader<Parameter>(), {R"({"id":"r","label":"R","kind":"Flag","default":true})", "kind | unknown variant `Flag`, expected one of `choice`, `flag`, `value`", "kind | unknown variant `Flag`, expected one of `choice`, `flag`, `value` at line 1 column 35"}},
    {form_reader<Parameter>(), {R"(["r","Resistance","value"])", ". | invalid length 5, expected struct Parameter with 7 elements", ". | invalid length 5, expected struct Parameter with 7 elements at line 1 column 25"}},
    {form_reader<Parameter>(), {R"(["r","Resistance","value",[],null,null])", "ok {\"id\":\"r\",\"label\":\"Resistance\",\"kind\":\"value\",\"default\":null}", {}}},
    {form_reader<Parameter>(), {R"(["r","Resistance","value",[],"ohm","10k","Pull-up"])", "ok {\"id\":\"r\",\"label\":\"Resistance\",\"kind\":\"value\",\"unit\":\"ohm\",\"default\":\"10k\",\"description\":\"Pull-up\"}", {}}},
    {form_reader<Parameter>(), {R"({"id":"r","label":"R","kind":"value","unit":null,"default":null})", "ok {\"id\":\"r\",\"label\":\"R\",\"kind\":\"value\",\"default\":null}", {}}},
    {form_reader<Block>(), {R"({"id":"b","name":"n","description":"d","category":"power","ports":[],"parts":[],"provenance":{},"verification":"unverified"})", "ok {\"id\":\"b\",\"name\":\"n\",\"description\":\"d\",\"category\":\"power\",\"ports\":[],\"parts\":[],\"layout\":{},\"provenance\":{\"sources\":[]},\"verification\":\"unverified\"}", {}}},
    {form_reader<Block>(), {R"({"id":"b","name":"n","description":"d","category":"power","parts":[],"provenance":{},"verification":"unverified"})", ". | missing field `ports`", ". | missing field `ports` at line 1 column 112"}},
    {form_reader<Block>(), {R"({"id":"b","ports":[]})", ". | missing field `name`", ". | missing field `name` at line 1 column 20"}},
    {form_reader<Block>(), {R"({"id":"b","name":"n","description":"d","category":"power","ports":[],"parts":[],"provenance":{},"verification":"Verified"})", "verification | unknown variant `Verified`, expected one of `verified`, `kicad`, `catalog`, `user`, `unverified`", "verification | unknown variant `Verified`, expected one of `verified`, `kicad`, `catalog`, `user`, `unverified` at line 1 column 121"}},
    {form_reader<Block>(), {R"({"id":"b","name":"n","description":"d","category":"power","ports":[],"parts":[],"nets":null,"provenance":{},"verification":"unverified"})", "nets | invalid type: null, expected a sequence", "nets | invalid type: null, expected a sequence at line 1 column 91"}},
    {form_reader<Block>(), {R"({"id":"b","mpns":[]})", "mpns | unknown field `mpns`, expected one of `id`, `name`, `description`, `category`, `keywords`, `parameters`, `ports`, `parts`, `nets`, `nc`, `layout`, `notes`, `firmware`, `provenance`, `verification`", "mpns | unknown field `mpns`, expected one of `id`, `name`, `description`, `category`, `keywords`, `parameters`, `ports`, `parts`, `nets`, `nc`, `layout`, `notes`, `firmware`, `provenance`, `verification` at line 1 column 16"}},
    {form_reader<Block>(), {R"({"id":"b","name":"n","description":"d","category":"gadget","ports":[],"parts":[],"provenance":{},"verification":"unverified"})", "category | unknown variant `gadget`, expected one of `mcu`, `memory`, `interface`, `power`, `protection`, `connector`, `passive`, `discrete`, `led`, `crystal`, `switch`, `sensor`, `analog`, `logic`, `mechanical`, `module`, `other`", "category | unknown variant `gadget`, expected one of `mcu`, `memory`, `interface`, `power`, `protection`, `connector`, `passive`, `discrete`, `led`, `crystal`, `switch`, `sensor`, `analog`, `logic`, `mechanical`, `module`, `other` at line 1 column 58"}},
    {form_reader<Block>(), {R"(["b","n","d","power"])", ". | invalid length 6, expected struct Block with 15 elements", ". | invalid length 6, expected struct Block with 15 elements at line 1 column 20"}},
    {form_reader<Block>(), {R"(["b","n","d","power",[],[],[],[]])", ". | invalid length 13, expected struct Block with 15 elements", ". | invalid length 13, expected struct Block with 15 elements at line 1 column 32"}},
    {form_reader<Block>(), {R"(["b","n","d","power",[],[],[],[],[],[],{},[],[],{}])", ". | invalid length 14, expected struct Block with 15 elements", ". | invalid length 14, expected struct Block with 15 elements at line 1 column 50"}},
    {form_reader<Block>(), {R"(["b","n","d","power",[],[],[],[],[],[],{},[],[],{},"user"])", "ok {\"id\":\"b\",\"name\":\"n\",\"description\":\"d\",\"category\":\"power\",\"ports\":[],\"parts\":[],\"layout\":{},\"provenance\":{\"sources\":[]},\"verification\":\"user\"}", {}}},
    {form_reader<Block>(), {R"(["b","n","d","power",[],[],[],[],[],[],null,[],[],{},"user"])", "[10] | invalid type: null, expected struct LayoutTemplate", "[10] | invalid type: null, expected struct LayoutTemplate at line 1 column 43"}},
    {form_reader<InterfaceType>(), {R"(["i","I","d","bus",[{"name":"A"}],[{"name":"r","description":"d","directions":{"A":"in"}}]])", ". | invalid length 6, expected struct InterfaceType with 8 elements", ". | invalid length 6, expected struct InterfaceType with 8 elements at line 1 column 90"}},
    {form_reader<InterfaceType>(), {R"(["i","I","d","bus",[["A"]],[["r","d",{"A":"in"}]],[["r","r"]]])", "ok {\"id\":\"i\",\"name\":\"I\",\"description\":\"d\",\"topology\":\"bus\",\"signals\":[{\"name\":\"A\",\"required\":false,\"select\":false}],\"roles\":[{\"name\":\"r\",\"description\":\"d\",\"directions\":{\"A\":\"in\"}}],\"links\":[[\"r\",\"r\"]]}", {}}},
    {form_reader<InterfaceType>(), {R"({"id":"i","name":"I","description":"d","topology":"bus","signals":[],"roles":[],"links":[["r"]]})", "links[0] | invalid length 1, expected an array of length 2", "links[0] | invalid length 1, expected an array of length 2 at line 1 column 93"}},
    {form_reader<InterfaceType>(), {R"({"id":"i","name":"I","description":"d","topology":"bus","signals":[],"roles":[],"links":[["r","s","t"]]})", "links[0] | invalid length 3, expected fewer elements in array", "links[0] | trailing characters at line 1 column 99", "invalid length 3, expected 2 elements in sequence"}},
    {form_reader<InterfaceType>(), {R"({"id":"i","name":"I","description":"d","topology":"bus","signals":[],"roles":[],"links":[["r",1]]})", "links[0][1] | invalid type: integer `1`, expected a string", "links[0][1] | invalid type: integer `1`, expected a string at line 1 column 95"}},
    {form_reader<InterfaceType>(), {R"({"id":"i","name":"I","description":"d","topology":"ring","signals":[],"roles":[],"links":[]})", "topology | unknown variant `ring`, expected `pointToPoint` or `bus`", "topology | unknown variant `ring`, expected `pointToPoint` or `bus` at line 1 column 56"}},
    {form_reader<SignalDef>(), {R"({"name":"DP","label":"D+","required":true,"aliases":["D+"]})", "ok {\"name\":\"DP\",\"label\":\"D+\",\"required\":true,\"select\":false,\"aliases\":[\"D+\"]}", {}}},
    {form_reader<SignalDef>(), {R"({"name":"TX","pairsWith":"RX","select":false,"aliases":[]})", "ok {\"name\":\"TX\",\"required\":false,\"pairsWith\":\"RX\",\"select\":false}", {}}},
    {form_reader<RoleDef>(), {R"({"name":"r","description":"d","directions":{"SDA":"openDrain","SCL":"openDrain"}})", "ok {\"name\":\"r\",\"description\":\"d\",\"directions\":{\"SCL\":\"openDrain\",\"SDA\":\"openDrain\"}}", {}}},
    {form_reader<RoleDef>(), {R"({"name":"r","description":"d","directions":null})", "directions | invalid type: null, expected a map", "directions | invalid type: null, expected a map at line 1 column 47"}},
    {form_reader<RoleDef>(), {R"({"name":"r","description":"d","directions":{"SDA":"open-drain"}})", "directions.SDA | unknown variant `open-drain`, expected one of `in`, `out`, `bidirectional`, `openDrain`, `passive`, `powerIn`, `powerOut`", "directions.SDA | unknown variant `open-drain`, expected one of `in`, `out`, `bidirectional`, `openDrain`, `passive`, `powerIn`, `powerOut` at line 1 column 62"}},
};
// clang-format on

TEST(BlockRecords, EveryRoute) {
  for (const Row& row : ROWS) check_routes(row.read, row.c);
}

}  // namespace
}  // namespace kv_library
