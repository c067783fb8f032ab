// The part document's records and interface definitions on every route: one
// table per record, each row a text and what the routes give (the record
// written back, or the failure's path and message). A repeated key is
// last-wins in a parsed value and refused on text; failures inside a tagged
// record (a datasheet rule, a requirement, a symbol graphic) stand at the
// tagged value itself.
#include <gtest/gtest.h>

#include "kv-library/interface.hpp"
#include "kv-library/part.hpp"
#include "kv-library/symbol.hpp"
#include "route_harness.hpp"

namespace kv_library {
namespace {

using testing::check_routes;
using testing::RouteCase;

// clang-format off
const RouteCase PART_CASES[] = {
    {R"({"id":"x","name":"X","description":"d","category":"power","reference":"U","packages":[{"name":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5"}}}],"provenance":{},"verification":"user"})", R"(ok {"id":"x","name":"X","description":"d","category":"power","reference":"U","packages":[{"name":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5","density":"nominal"}}}],"symbol":{},"sourcing":{},"provenance":{"sources":[]},"verification":"user"})"},
    {R"({"id":"x","name":"X","description":"d","category":"power","reference":"U","keywords":[],"mpns":[],"manufacturer":null,"pinsFromFootprint":null,"crystal":null,"lifecycle":null,"packages":[{"name":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5"}}}],"provenance":{},"verification":"user"})", R"(ok {"id":"x","name":"X","description":"d","category":"power","reference":"U","packages":[{"name":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5","density":"nominal"}}}],"symbol":{},"sourcing":{},"provenance":{"sources":[]},"verification":"user"})"},
    {R"({"id":"x","name":"X","description":"d","category":"power","reference":"U","keywords":["ldo"],"manufacturer":"TI","mpns":["TPS7A0233DBVR"],"value":{"label":"Voltage","choices":["3.3V"]},"pinsFromFootprint":"passive","defaultPackage":"DBV","temperature":{"min":-40,"max":125},"ratings":{"current":0.2},"symbol":{"standard":"regulator"},"sourcing":{"lcsc":[{"number":"C2862740"}]},"lifecycle":{"status":"nrnd","since":"2024"},"datasheet":"https://www.ti.com/lit/ds/symlink/tps7a02.pdf","packages":[{"name":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5"}}}],"provenance":{},"verification":"user"})", R"(ok {"id":"x","name":"X","description":"d","category":"power","keywords":["ldo"],"manufacturer":"TI","mpns":["TPS7A0233DBVR"],"reference":"U","value":{"label":"Voltage","choices":["3.3V"]},"pinsFromFootprint":"passive","packages":[{"name":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5","density":"nominal"}}}],"defaultPackage":"DBV","temperature":{"min":-40.0,"max":125.0},"ratings":{"current":0.2},"symbol":{"standard":"regulator"},"sourcing":{"lcsc":[{"number":"C2862740"}]},"lifecycle":{"status":"nrnd","since":"2024"},"datasheet":"https://www.ti.com/lit/ds/symlink/tps7a02.pdf","provenance":{"sources":[]},"verification":"user"})"},
    {R"({"id":"x","Name":"X"})", "Name | unknown field `Name`, expected one of `id`, `name`, `description`, `category`, `keywords`, `manufacturer`, `mpns`, `reference`, `value`, `pins`, `pinsFromFootprint`, `interfaces`, `bootloaders`, `power`, `absoluteMaximum`, `checks`, `crystal`, `packages`, `defaultPackage`, `thermal`, `temperature`, `ratings`, `tvs`, `symbol`, `sourcing`, `lifecycle`, `datasheet`, `provenance`, `verification`", "Name | unknown field `Name`, expected one of `id`, `name`, `description`, `category`, `keywords`, `manufacturer`, `mpns`, `reference`, `value`, `pins`, `pinsFromFootprint`, `interfaces`, `bootloaders`, `power`, `absoluteMaximum`, `checks`, `crystal`, `packages`, `defaultPackage`, `thermal`, `temperature`, `ratings`, `tvs`, `symbol`, `sourcing`, `lifecycle`, `datasheet`, `provenance`, `verification` at line 1 column 16"},
    {R"({"id":"x","family":"X"})", "family | unknown field `family`, expected one of `id`, `name`, `description`, `category`, `keywords`, `manufacturer`, `mpns`, `reference`, `value`, `pins`, `pinsFromFootprint`, `interfaces`, `bootloaders`, `power`, `absoluteMaximum`, `checks`, `crystal`, `packages`, `defaultPackage`, `thermal`, `temperature`, `ratings`, `tvs`, `symbol`, `sourcing`, `lifecycle`, `datasheet`, `provenance`, `verification`", "family | unknown field `family`, expected one of `id`, `name`, `description`, `category`, `keywords`, `manufacturer`, `mpns`, `reference`, `value`, `pins`, `pinsFromFootprint`, `interfaces`, `bootloaders`, `power`, `absoluteMaximum`, `checks`, `crystal`, `packages`, `defaultPackage`, `thermal`, `temperature`, `ratings`, `tvs`, `symbol`, `sourcing`, `lifecycle`, `datasheet`, `provenance`, `verification` at line 1 column 18"},
    {R"({"id":"x","name":"X","description":"d","category":"power","reference":"U","packages":[{"name":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5"}}}],"provenance":{},"verification":"user","id":"y"})", R"(ok {"id":"y","name":"X","description":"d","category":"power","reference":"U","packages":[{"name":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5","density":"nominal"}}}],"symbol":{},"sourcing":{},"provenance":{"sources":[]},"verification":"user"})", ". | duplicate field `id` at line 1 column 213", "duplicate field `id`"},
    {R"({"name":"X","description":"d","category":"power","reference":"U","packages":[{"name":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5"}}}],"provenance":{},"verification":"user"})", ". | missing field `id`", ". | missing field `id` at line 1 column 199"},
    {R"({"id":"x","name":"X","description":"d","category":"power","packages":[],"provenance":{},"verification":"user"})", ". | missing field `reference`", ". | missing field `reference` at line 1 column 109"},
    {R"(["x","X","d","power"])", ". | invalid length 7, expected struct Part with 29 elements", ". | invalid length 7, expected struct Part with 29 elements at line 1 column 20"},
    {R"(["x","X","d","power",[],null,[],"U",null,[],null,[],[],[],[],[],null,[{"name":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5"}}}],null,[],null,null,[],{},{},null,null,{},"kicad"])", R"(ok {"id":"x","name":"X","description":"d","category":"power","reference":"U","packages":[{"name":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5","density":"nominal"}}}],"symbol":{},"sourcing":{},"provenance":{"sources":[]},"verification":"kicad"})"},
    {R"({"symbol":null})", "symbol | invalid type: null, expected struct SymbolSpec", "symbol | invalid type: null, expected struct SymbolSpec at line 1 column 14"},
    {R"({"sourcing":null})", "sourcing | invalid type: null, expected struct Sourcing", "sourcing | invalid type: null, expected struct Sourcing at line 1 column 16"},
    {R"({"keywords":null})", "keywords | invalid type: null, expected a sequence", "keywords | invalid type: null, expected a sequence at line 1 column 16"},
    {R"({"category":"Other"})", "category | unknown variant `Other`, expected one of `mcu`, `memory`, `interface`, `power`, `protection`, `connector`, `passive`, `discrete`, `led`, `crystal`, `switch`, `sensor`, `analog`, `logic`, `mechanical`, `module`, `other`", "category | unknown variant `Other`, expected one of `mcu`, `memory`, `interface`, `power`, `protection`, `connector`, `passive`, `discrete`, `led`, `crystal`, `switch`, `sensor`, `analog`, `logic`, `mechanical`, `module`, `other` at line 1 column 19"},
    {R"({"category":"misc"})", "category | unknown variant `misc`, expected one of `mcu`, `memory`, `interface`, `power`, `protection`, `connector`, `passive`, `discrete`, `led`, `crystal`, `switch`, `sensor`, `analog`, `logic`, `mechanical`, `module`, `other`", "category | unknown variant `misc`, expected one of `mcu`, `memory`, `interface`, `power`, `protection`, `connector`, `passive`, `discrete`, `led`, `crystal`, `switch`, `sensor`, `analog`, `logic`, `mechanical`, `module`, `other` at line 1 column 18"},
    {R"({"id":"x","name":"X","description":"d","category":"power","reference":"U","packages":[{"name":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5"}}}],"provenance":{},"verification":"user","category":{"other":null}})", R"(ok {"id":"x","name":"X","description":"d","category":"other","reference":"U","packages":[{"name":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5","density":"nominal"}}}],"symbol":{},"sourcing":{},"provenance":{"sources":[]},"verification":"user"})", ". | duplicate field `category` at line 1 column 219", "duplicate field `category`"},
    {R"({"verification":null})", "verification | invalid type: null, expected string or map", "verification | expected value at line 1 column 17"},
    {R"({"packages":[{"name":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5"}}},{"name":"SOT-89"}]})", "packages[1] | missing field `footprint`", "packages[1] | missing field `footprint` at line 1 column 113"},
    {R"("part")", R"(. | invalid type: string "part", expected struct Part)", R"(. | invalid type: string "part", expected struct Part at line 1 column 6)"},
    {R"({"pins":[],"pins":[]})", ". | missing field `id`", ". | duplicate field `pins` at line 1 column 17", "duplicate field `pins`"},
    {R"(["x","X","d","power",[],null,[],"U",null,[],null,[],[],[],[],[],null,[{"name":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5"}}}],null,[],null,null,[],{},{},null,null,{},"kicad",1])", ". | invalid length 30, expected fewer elements in array", ". | trailing characters at line 1 column 204", "invalid length 30, expected 29 elements in sequence"},
    {R"(["x","X","d","power",[],null,[],"U",null,[{"number":"1","name":"A","type":"in"}]])", "[9][0].type | unknown variant `in`, expected one of `input`, `output`, `bidirectional`, `tri-state`, `passive`, `power-in`, `power-out`, `open-collector`, `open-emitter`, `no-connect`, `unspecified`", "[9][0].type | unknown variant `in`, expected one of `input`, `output`, `bidirectional`, `tri-state`, `passive`, `power-in`, `power-out`, `open-collector`, `open-emitter`, `no-connect`, `unspecified` at line 1 column 78"},
    {R"(["x","X","d","power",[],null,[],"U",null,[],null,[],[],[],[],[],null,null])", "[17] | invalid type: null, expected a sequence", "[17] | invalid type: null, expected a sequence at line 1 column 73"},
};

const RouteCase PIN_CASES[] = {
    {R"({"number":7,"name":"A","type":"input"})", R"(ok {"number":"7","name":"A","type":"input"})"},
    {R"({"number":-1,"name":"A","type":"input"})", "number | pin numbers can't be negative", "number | pin numbers can't be negative at line 1 column 12"},
    {R"({"number":1.5,"name":"A","type":"input"})", R"(number | invalid type: floating point `1.5`, expected a pin number such as "1", 1 or "A12")", R"(number | invalid type: floating point `1.5`, expected a pin number such as "1", 1 or "A12" at line 1 column 13)"},
    {R"({"number":"1","name":"A","type":"Input"})", "type | unknown variant `Input`, expected one of `input`, `output`, `bidirectional`, `tri-state`, `passive`, `power-in`, `power-out`, `open-collector`, `open-emitter`, `no-connect`, `unspecified`", "type | unknown variant `Input`, expected one of `input`, `output`, `bidirectional`, `tri-state`, `passive`, `power-in`, `power-out`, `open-collector`, `open-emitter`, `no-connect`, `unspecified` at line 1 column 39"},
    {R"({"number":"1","name":"A","type":"power"})", "type | unknown variant `power`, expected one of `input`, `output`, `bidirectional`, `tri-state`, `passive`, `power-in`, `power-out`, `open-collector`, `open-emitter`, `no-connect`, `unspecified`", "type | unknown variant `power`, expected one of `input`, `output`, `bidirectional`, `tri-state`, `passive`, `power-in`, `power-out`, `open-collector`, `open-emitter`, `no-connect`, `unspecified` at line 1 column 39"},
    {R"({"number":"1","name":"A","type":"input","levels":[{"vih":{"pin":"VDD"}}],"functions":[{}]})", R"(functions[0] | a function needs one peripheral and signal, like {"spi0": "SCK"})", R"(functions[0] | a function needs one peripheral and signal, like {"spi0": "SCK"} at line 1 column 87)"},
    {R"({"number":"1","name":"A","type":"input","levels":[{"vih":{"times":0.7}}]})", "levels[0].vih | a level relative to a supply needs its `pin`", "levels[0].vih | a level relative to a supply needs its `pin` at line 1 column 69"},
    {R"({"number":"1","name":"A","type":"input","levels":[{"vih":{"pin":"VDD","times":0.5,"times":0.7}}]})", R"(ok {"number":"1","name":"A","type":"input","levels":[{"vih":{"pin":"VDD","times":0.7}}]})"},
    {R"({"number":"1","name":"A","type":"input","functions":[{"spi0":"SCK","uart0":"TX"}]})", R"(functions[0] | write one function per object, like [{"spi0": "SCK"}, {"uart0": "TX"}])", R"(functions[0] | write one function per object, like [{"spi0": "SCK"}, {"uart0": "TX"}] at line 1 column 74)"},
    {R"({"number":"1","name":"A","type":"input","name":"B"})", R"(ok {"number":"1","name":"B","type":"input"})", ". | duplicate field `name` at line 1 column 46", "duplicate field `name`"},
    {R"({"number":"1","name":"A","type":"input","activeLow":false,"aliases":[],"functions":[],"levels":[]})", R"(ok {"number":"1","name":"A","type":"input"})"},
    {R"({"ledCurrent":{"max":0.02},"levels":[{"note":"n","ioh":-0.004,"iol":0.004,"voh":{"pin":"VDD","plus":-0.4},"vol":0.4,"at":{"pin":"VDD","volts":3.3},"vih":{"pin":"VDD","times":0.7,"plus":0},"vil":0.8}],"pull":{"note":"n","direction":"up","configurable":true,"ohms":{"typ":40000},"current":{"max":0.0001}},"description":"d","group":"g","functions":[{"spi0":"SCK"}],"activeLow":true,"aliases":["SCK"],"type":"bidirectional","name":"PA5","number":"A12"})", R"(ok {"number":"A12","name":"PA5","type":"bidirectional","aliases":["SCK"],"activeLow":true,"functions":[{"spi0":"SCK"}],"group":"g","description":"d","pull":{"direction":"up","ohms":{"typ":40000.0},"current":{"max":0.0001},"configurable":true,"note":"n"},"levels":[{"at":{"pin":"VDD","volts":3.3},"vil":0.8,"vih":{"pin":"VDD","times":0.7},"vol":0.4,"voh":{"pin":"VDD","plus":-0.4},"iol":0.004,"ioh":-0.004,"note":"n"}],"ledCurrent":{"max":0.02}})"},
    {R"({"number":"1","name":"A","type":"input","pull":{"ohms":{}}})", "pull | missing field `direction`", "pull | missing field `direction` at line 1 column 57"},
    {R"({"number":"1","name":"A","type":"input","levels":[{"at":{"pin":"VDD"}}]})", "levels[0].at | missing field `volts`", "levels[0].at | missing field `volts` at line 1 column 68"},
    {R"({"number":"1","name":"A","type":"input","pull":{"direction":"sideways"}})", "pull.direction | unknown variant `sideways`, expected `up` or `down`", "pull.direction | unknown variant `sideways`, expected `up` or `down` at line 1 column 70"},
    {R"([12,"PA0","bidirectional"])", R"(ok {"number":"12","name":"PA0","type":"bidirectional"})"},
    {R"(["1","PA0","bidirectional",[],false,{"spi0":"SCK"}])", "[5] | invalid type: map, expected a sequence", "[5] | invalid type: map, expected a sequence at line 1 column 36"},
    {R"({"number":"1","name":"A","type":"input","functions":[{"spi0":5}]})", "functions[0].spi0 | invalid type: integer `5`, expected a string", "functions[0].spi0 | invalid type: integer `5`, expected a string at line 1 column 62"},
    {R"({"pin":"1"})", "pin | unknown field `pin`, expected one of `number`, `name`, `type`, `aliases`, `activeLow`, `functions`, `group`, `description`, `pull`, `levels`, `ledCurrent`", "pin | unknown field `pin`, expected one of `number`, `name`, `type`, `aliases`, `activeLow`, `functions`, `group`, `description`, `pull`, `levels`, `ledCurrent` at line 1 column 6"},
};

const RouteCase RULE_CASES[] = {
    {R"({"pins":["VDD"],"value":"100nF","kind":"capacitor"})", R"(ok {"kind":"capacitor","pins":["VDD"],"value":"100nF","per":"pin"})"},
    {R"({"kind":"capacitor","pins":["VDD"],"value":"1uF","per":"net"})", R"(ok {"kind":"capacitor","pins":["VDD"],"value":"1uF","per":"net"})"},
    {R"({"kind":"pull","pins":["A"],"direction":"up"})", R"(ok {"kind":"pull","pins":["A"],"direction":"up"})"},
    {R"({"kind":"pull","pins":["A"],"direction":{"down":null},"value":"10k"})", R"(ok {"kind":"pull","pins":["A"],"direction":"down","value":"10k"})"},
    {R"({"kind":"tie","pins":["A"],"to":"ground","value":"1"})", ". | unknown field `value`, expected `pins` or `to`", ". | unknown field `value`, expected `pins` or `to` at line 1 column 53"},
    {R"({"kind":"capacitor","pins":["A"],"value":"1u","per":"Net"})", ". | unknown variant `Net`, expected `pin` or `net`", ". | unknown variant `Net`, expected `pin` or `net` at line 1 column 58"},
    {R"({"kind":"wire","pins":["A"]})", "kind | unknown variant `wire`, expected one of `connect`, `tie`, `capacitor`, `capacitorBetween`, `series`, `pull`, `crystal`, `attached`, `driven`, `notConnected`, `strap`, `filtered`", "kind | unknown variant `wire`, expected one of `connect`, `tie`, `capacitor`, `capacitorBetween`, `series`, `pull`, `crystal`, `attached`, `driven`, `notConnected`, `strap`, `filtered` at line 1 column 14"},
    {R"({"pins":["A"],"kind":"wire"})", "kind | unknown variant `wire`, expected one of `connect`, `tie`, `capacitor`, `capacitorBetween`, `series`, `pull`, `crystal`, `attached`, `driven`, `notConnected`, `strap`, `filtered`", "kind | unknown variant `wire`, expected one of `connect`, `tie`, `capacitor`, `capacitorBetween`, `series`, `pull`, `crystal`, `attached`, `driven`, `notConnected`, `strap`, `filtered` at line 1 column 27"},
    {R"({"pins":["A"]})", ". | missing field `kind`", ". | missing field `kind` at line 1 column 13"},
    {R"({"kind":"driven"})", ". | missing field `pins`", ". | missing field `pins` at line 1 column 17"},
    {R"({"kind":"tie","pins":["A"]})", ". | missing field `to`", ". | missing field `to` at line 1 column 27"},
    {R"({"kind":"filtered","pins":["AVDD"]})", ". | missing field `from`", ". | missing field `from` at line 1 column 35"},
    {R"({"kind":"filtered","pins":["AVDD"],"from":["VDD"]})", R"(ok {"kind":"filtered","pins":["AVDD"],"from":["VDD"]})"},
    {R"(["tie",["A"]])", ". | invalid length 1, expected struct variant Rule::Tie with 2 elements", ". | invalid length 1, expected struct variant Rule::Tie with 2 elements at line 1 column 13"},
    {R"(["tie",["A"],"ground"])", R"(ok {"kind":"tie","pins":["A"],"to":"ground"})"},
    {R"(["connect",["A"],1])", ". | invalid length 2, expected 1 element in sequence", ". | invalid length 2, expected 1 element in sequence at line 1 column 19"},
    {R"(["series",["A"],"22R"])", R"(ok {"kind":"series","pins":["A"],"value":"22R"})"},
    {R"(["strap",["BOOT0"],"low"])", R"(ok {"kind":"strap","pins":["BOOT0"],"level":"low"})"},
    {R"({"kind":"strap","pins":["BOOT0"],"level":"High"})", ". | unknown variant `High`, expected `high` or `low`", ". | unknown variant `High`, expected `high` or `low` at line 1 column 48"},
    {R"({"kind":"crystal","pins":["A"],"frequency":"8MHz"})", ". | invalid length 1, expected an array of length 2", ". | invalid length 1, expected an array of length 2 at line 1 column 50"},
    {R"({"kind":"crystal","pins":["A","B","C"],"frequency":"8MHz"})", ". | invalid length 3, expected 2 elements in sequence", ". | invalid length 3, expected 2 elements in sequence at line 1 column 58"},
    {R"({"kind":"crystal","pins":["OSC_IN","OSC_OUT"],"frequency":"8MHz","builtInLoad":"5pF"})", R"(ok {"kind":"crystal","pins":["OSC_IN","OSC_OUT"],"frequency":"8MHz","builtInLoad":"5pF"})"},
    {R"({"kind":"capacitorBetween","pins":["A","B"],"value":"1u","max":"2u"})", R"(ok {"kind":"capacitorBetween","pins":["A","B"],"value":"1u","max":"2u"})"},
    {R"({"kind":"attached","interface":"i2c"})", R"(ok {"kind":"attached","interface":"i2c"})"},
    {R"({"kind":"notConnected","pins":["NC"]})", R"(ok {"kind":"notConnected","pins":["NC"]})"},
    {R"({"kind":"series","pins":["A"],"value":22})", ". | invalid type: integer `22`, expected a string", ". | invalid type: integer `22`, expected a string at line 1 column 41"},
    {R"("connect")", R"(. | invalid type: string "connect", expected internally tagged enum Rule)", R"(. | invalid type: string "connect", expected internally tagged enum Rule at line 1 column 9)"},
    {R"(["tie",["GND"],"ground","supply"])", ". | invalid length 3, expected 2 elements in sequence", ". | invalid length 3, expected 2 elements in sequence at line 1 column 33"},
    {R"(["connect"])", ". | invalid length 0, expected struct variant Rule::Connect with 1 element", ". | invalid length 0, expected struct variant Rule::Connect with 1 element at line 1 column 11"},
    {"[]", ". | missing field `kind`", ". | missing field `kind` at line 1 column 1"},
    {R"({"kind":2})", "kind | invalid type: integer `2`, expected variant identifier", "kind | invalid type: integer `2`, expected variant identifier at line 1 column 9", "missing field `pins`"},
    {R"({"kind":"attached","pins":[]})", ". | unknown field `pins`, expected `interface`", ". | unknown field `pins`, expected `interface` at line 1 column 29"},
    {R"({"kind":"capacitorBetween","pins":["A","B"],"value":"1u","min":null})", R"(ok {"kind":"capacitorBetween","pins":["A","B"],"value":"1u"})"},
};

const RouteCase PART_RECORDS_CHECK_CASES[] = {
    {R"({"id":"c","rule":{"kind":"driven","pins":["EN"]},"severity":"error","message":"m","onlyIfConnected":false})", R"(ok {"id":"c","rule":{"kind":"driven","pins":["EN"]},"severity":"error","message":"m"})"},
    {R"({"id":"c","rule":{"pins":["EN"],"kind":"driven"},"severity":"info","message":"m","cite":"p. 3","onlyIfConnected":true})", R"(ok {"id":"c","rule":{"kind":"driven","pins":["EN"]},"severity":"info","message":"m","cite":"p. 3","onlyIfConnected":true})"},
    {R"({"id":"c","rule":{"kind":"driven","pins":["EN"]},"severity":"Error","message":"m"})", "severity | unknown variant `Error`, expected one of `error`, `warning`, `info`", "severity | unknown variant `Error`, expected one of `error`, `warning`, `info` at line 1 column 67"},
    {R"({"id":"c","rule":{"kind":"driven","pins":["EN"]},"message":"m"})", ". | missing field `severity`", ". | missing field `severity` at line 1 column 62"},
    {R"(["c",{"kind":"driven","pins":["EN"]},"error"])", ". | invalid length 3, expected struct Check with 6 elements", ". | invalid length 3, expected struct Check with 6 elements at line 1 column 44"},
    {R"({"id":"c","rule":{"kind":"tie","pins":["A"],"to":"ground","value":"1"},"severity":"error","message":"m"})", "rule | unknown field `value`, expected `pins` or `to`", "rule | unknown field `value`, expected `pins` or `to` at line 1 column 70"},
};

const RouteCase LIMIT_CASES[] = {
    {R"({"pins":["A"],"max":[5.5,{"pin":"VDD","plus":0.3}]})", R"(ok {"pins":["A"],"max":[5.5,{"pin":"VDD","plus":0.3}]})"},
    {R"({"pins":["A"],"min":-0.3,"max":4,"note":"n"})", R"(ok {"pins":["A"],"min":-0.3,"max":4.0,"note":"n"})"},
    {R"({"pins":["A"],"max":{"pin":"VDD"}})", "max | a relative limit needs `pin` and `plus`", "max | a relative limit needs `pin` and `plus` at line 1 column 32"},
    {R"({"pins":["A"],"max":{"pin":"VDD","plus":0.3,"volts":1}})", "max | unknown field `volts`, expected `pin` or `plus`", "max | unknown field `volts`, expected `pin` or `plus` at line 1 column 51"},
    {R"({"pins":["A"],"max":[4,{"plus":1}]})", "max[1] | a relative limit needs `pin` and `plus`", "max[1] | a relative limit needs `pin` and `plus` at line 1 column 32"},
    {R"({"pins":["A"],"max":"5V"})", R"(max | invalid type: string "5V", expected volts, {"pin": "IOVDD", "plus": 0.5}, or a list of these (the lowest applies))", R"(max | invalid type: string "5V", expected volts, {"pin": "IOVDD", "plus": 0.5}, or a list of these (the lowest applies) at line 1 column 24)"},
    {R"({"pins":["A"],"kind":"x"})", "kind | unknown field `kind`, expected one of `pins`, `min`, `max`, `note`", "kind | unknown field `kind`, expected one of `pins`, `min`, `max`, `note` at line 1 column 20"},
    {R"({"min":1})", ". | missing field `pins`", ". | missing field `pins` at line 1 column 8"},
    {R"([["A"]])", R"(ok {"pins":["A"]})"},
    {R"({"pins":["A"],"max":[3.3,null]})", R"(max[1] | invalid type: null, expected volts, {"pin": "IOVDD", "plus": 0.5}, or a list of these (the lowest applies))", R"(max[1] | invalid type: null, expected volts, {"pin": "IOVDD", "plus": 0.5}, or a list of these (the lowest applies) at line 1 column 29)"},
    {R"({"pins":["A"],"max":[[3.3,5],4]})", R"(ok {"pins":["A"],"max":[[3.3,5.0],4.0]})"},
    {R"([["VDD"],null,{"pin":"VDD"}])", "[2] | a relative limit needs `pin` and `plus`", "[2] | a relative limit needs `pin` and `plus` at line 1 column 26"},
};

const RouteCase RANGE_CASES[] = {
    {R"({"max":1})", R"(ok {"max":1.0})"},
    {"{}", "ok {}"},
    {R"({"typ":null,"max":2,"min":1})", R"(ok {"min":1.0,"max":2.0})"},
    {R"({"mid":1})", "mid | unknown field `mid`, expected one of `min`, `typ`, `max`", "mid | unknown field `mid`, expected one of `min`, `typ`, `max` at line 1 column 6"},
    {"[1,null,3]", R"(ok {"min":1.0,"max":3.0})"},
};

const RouteCase VALUE_SPEC_CASES[] = {
    {R"({"label":"Resistance","unit":"ohm","required":true})", R"(ok {"label":"Resistance","unit":"ohm"})"},
    {R"({"label":"Colour","choices":["red"],"required":false})", R"(ok {"label":"Colour","choices":["red"],"required":false})"},
    {R"({"label":"Resistance","unit":"ohms"})", "unit | unknown variant `ohms`, expected one of `ohm`, `farad`, `henry`, `hertz`, `volt`, `ampere`, `watt`", "unit | unknown variant `ohms`, expected one of `ohm`, `farad`, `henry`, `hertz`, `volt`, `ampere`, `watt` at line 1 column 35"},
};

const RouteCase FEEDBACK_CASES[] = {
    {R"({"pin":"FB","referredTo":"ground"})", R"(ok {"pin":"FB"})"},
    {R"({"pin":"FB","referredTo":"output","reference":{"typ":0.8}})", R"(ok {"pin":"FB","reference":{"typ":0.8},"referredTo":"output"})"},
    {R"(["FB",null,"output"])", R"(ok {"pin":"FB","referredTo":"output"})"},
    {R"({"pin":"FB","referredTo":null})", "referredTo | invalid type: null, expected string or map", "referredTo | expected value at line 1 column 26"},
};

const RouteCase TVS_CASES[] = {
    {R"({"pins":["1"],"to":"2","bidirectional":false,"standoff":5,"clamp":[],"cite":"p1"})", R"(ok {"pins":["1"],"to":"2","standoff":5.0,"clamp":[],"cite":"p1"})"},
    {R"({"pins":["1"],"to":"2","standoff":5,"cite":"p1"})", ". | missing field `clamp`", ". | missing field `clamp` at line 1 column 47"},
    {R"({"pins":["1"],"to":"2","bidirectional":true,"standoff":5,"clamp":[{"volts":9.8,"amps":1,"pulse":"8/20"},{"volts":13,"amps":5,"pulse":{"10/1000":null}}],"power":{"watts":200,"pulse":"8/20"},"reverse":{"standoff":5,"clamp":[]},"cite":"p1"})", R"(ok {"pins":["1"],"to":"2","bidirectional":true,"standoff":5.0,"clamp":[{"volts":9.8,"amps":1.0,"pulse":"8/20"},{"volts":13.0,"amps":5.0,"pulse":"10/1000"}],"power":{"watts":200.0,"pulse":"8/20"},"reverse":{"standoff":5.0,"clamp":[]},"cite":"p1"})"},
    {R"({"pins":["1"],"to":"2","standoff":5,"clamp":[{"volts":9.8,"amps":1,"pulse":"8/21"}],"cite":"p1"})", "clamp[0].pulse | unknown variant `8/21`, expected `8/20` or `10/1000`", "clamp[0].pulse | unknown variant `8/21`, expected `8/20` or `10/1000` at line 1 column 81"},
};

const RouteCase CRYSTAL_SPEC_CASES[] = {
    {R"({"frequency":"32.768kHz","esr":"50R","loadCapacitance":"12.5pF","driveLevel":"1uW","tolerancePpm":20,"terminals":["1","3"]})", R"(ok {"frequency":"32.768kHz","loadCapacitance":"12.5pF","esr":"50Ω","driveLevel":"1µW","tolerancePpm":20.0,"terminals":["1","3"]})"},
    {R"({"esr":"50R"})", ". | missing field `frequency`", ". | missing field `frequency` at line 1 column 12"},
    {R"({"frequency":"12MHz","esr":null})", "esr | invalid type: null, expected a string", "esr | invalid type: null, expected a string at line 1 column 31"},
    {R"({"frequency":12000000})", "frequency | invalid type: integer `12000000`, expected a string", "frequency | invalid type: integer `12000000`, expected a string at line 1 column 21"},
    {R"({"frequency":"12 furlongs"})", "frequency | `12 furlongs` is not a frequency (write it like `12MHz` or `32.768kHz`).", "frequency | `12 furlongs` is not a frequency (write it like `12MHz` or `32.768kHz`). at line 1 column 26"},
    {R"({"frequency":"12MHz","tolerancePpm":null,"terminals":[]})", R"(ok {"frequency":"12MHz"})"},
    {R"(["12MHz",null])", "[1] | invalid type: null, expected a string", "[1] | invalid type: null, expected a string at line 1 column 13"},
};

const RouteCase POWER_SPEC_CASES[] = {
    {R"({"pins":["VIN"],"kind":"input","voltage":{"min":1.5,"max":6},"current":{"typ":0.000025}})", R"(ok {"pins":["VIN"],"kind":"input","voltage":{"min":1.5,"max":6.0},"current":{"typ":0.000025}})"},
    {R"({"pins":["VOUT"],"kind":"output","voltage":{"typ":3.3},"source":["VIN"],"regulator":"linear","dropout":0.2,"topology":"buckBoost","feedback":{"pin":"FB"},"efficiency":0.9,"frequency":1e6,"supply":1,"note":"n"})", R"(ok {"pins":["VOUT"],"kind":"output","voltage":{"typ":3.3},"source":["VIN"],"regulator":"linear","dropout":0.2,"topology":"buckBoost","feedback":{"pin":"FB"},"efficiency":0.9,"frequency":1000000.0,"supply":1.0,"note":"n"})"},
    {R"({"pins":["VIN"],"kind":"input"})", ". | missing field `voltage`", ". | missing field `voltage` at line 1 column 30"},
    {R"({"pins":["VIN"],"kind":"input","voltage":{},"topology":"buck-boost"})", "topology | unknown variant `buck-boost`, expected one of `buck`, `boost`, `buckBoost`, `inverting`", "topology | unknown variant `buck-boost`, expected one of `buck`, `boost`, `buckBoost`, `inverting` at line 1 column 67"},
};

const RouteCase THERMAL_CASES[] = {
    {R"({"packages":["SOT-23-5"],"thetaJA":250,"maxJunction":150,"thetaJC":null})", R"(ok {"packages":["SOT-23-5"],"thetaJA":250.0,"maxJunction":150.0})"},
};

const RouteCase RATINGS_CASES[] = {
    {R"({"current":1,"saturation":2,"trip":3,"voltage":4,"power":0.5,"note":"n"})", R"(ok {"current":1.0,"saturation":2.0,"trip":3.0,"voltage":4.0,"power":0.5,"note":"n"})"},
};

const RouteCase PART_INTERFACE_CASES[] = {
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{}})", R"(ok {"id":"i2c","type":"i2c","role":"target","signals":{}})"},
    {R"({"id":"i2c","type":"i2c","role":"target"})", ". | missing field `signals`", ". | missing field `signals` at line 1 column 40"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{"SDA":"SDA","SCL":"SCLK"},"address":{"base":"0x50","bits":{"A2":2,"A0":0,"A1":1}}})", R"(ok {"id":"i2c","type":"i2c","role":"target","signals":{"SCL":"SCLK","SDA":"SDA"},"address":{"base":"0x50","bits":{"A0":0,"A1":1,"A2":2}}})"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{"SDA":"x","SDA":"y"}})", R"(ok {"id":"i2c","type":"i2c","role":"target","signals":{"SDA":"y"}})"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"pins":["A0"],"map":{"GND":"0x40"}}})", R"(ok {"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"pin":"A0","map":{"GND":"0x40"}}})"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"fixed":["0x3c"]},"speed":{"max":400000}})", R"(ok {"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"fixed":["0x3C"]},"speed":{"max":400000.0}})"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"fixed":["0x44","0x44"]}})", "address | An I²C address list names an address twice.", "address | An I²C address list names an address twice. at line 1 column 89"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"fixed":["0x44"],"color":"x"}})", "address.color | unknown field `color`, expected one of `fixed`, `oneOf`, `base`, `bits`, `pin`, `pins`, `map`, `note`", "address.color | unknown field `color`, expected one of `fixed`, `oneOf`, `base`, `bits`, `pin`, `pins`, `map`, `note` at line 1 column 89"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"color":"x","fixed":["0x4"]}})", "address.color | unknown field `color`, expected one of `fixed`, `oneOf`, `base`, `bits`, `pin`, `pins`, `map`, `note`", "address.color | unknown field `color`, expected one of `fixed`, `oneOf`, `base`, `bits`, `pin`, `pins`, `map`, `note` at line 1 column 72"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"fixed":["0x4"]}})", "address.fixed[0] | `0x4` is not a 7-bit I²C address: they run from 0x08 to 0x77.", "address.fixed[0] | `0x4` is not a 7-bit I²C address: they run from 0x08 to 0x77. at line 1 column 79"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"fixed":["0x44"],"note":"   "}})", "address | An I²C address `note` can't be empty.", "address | An I²C address `note` can't be empty. at line 1 column 95"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"note":" ","fixed":["0x44"],"oneOf":["0x22","0x23"]}})", R"(address | An I²C address is one of {"fixed": ["0x44"]}, {"oneOf": ["0x22", "0x23"]}, {"base": "0x50", "bits": {"A0": 0}} or {"pin": "ADDR", "map": {"GND": "0x48"}}.)", R"(address | An I²C address is one of {"fixed": ["0x44"]}, {"oneOf": ["0x22", "0x23"]}, {"base": "0x50", "bits": {"A0": 0}} or {"pin": "ADDR", "map": {"GND": "0x48"}}. at line 1 column 117)"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"oneOf":["0x22"]}})", "address | `oneOf` lists two addresses or more; a single one is `fixed`.", "address | `oneOf` lists two addresses or more; a single one is `fixed`. at line 1 column 82"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"base":"0x70","bits":{"A0":3}}})", "address | With every address pin high, 0x78 is beyond 0x77.", "address | With every address pin high, 0x78 is beyond 0x77. at line 1 column 95"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"base":"0x49","bits":{"A0":0}}})", "address | Address pin `A0` sets bit 0: bits run from 0 to 6, once each, and are clear in the base address.", "address | Address pin `A0` sets bit 0: bits run from 0 to 6, once each, and are clear in the base address. at line 1 column 95"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"base":"0x50"}})", "address | An I²C address set by pins names its selector as `pin` (one) or `pins` (several), with a `map`.", "address | An I²C address set by pins names its selector as `pin` (one) or `pins` (several), with a `map`. at line 1 column 79"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"pins":["A0","A1"],"map":{"GND  VDD":"0x20","SDA SCL":"0x21"}}})", R"(ok {"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"pins":["A0","A1"],"map":{"GND VDD":"0x20","SDA SCL":"0x21"}}})"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"pins":["A0","A1"],"map":{"GND GND":"0x20","GND":"0x21"}}})", "address | Address `GND` names 1 tie(s); give one per pin of A0, A1 (`GND` or a pin name), separated by spaces.", "address | Address `GND` names 1 tie(s); give one per pin of A0, A1 (`GND` or a pin name), separated by spaces. at line 1 column 122"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{},"address":null,"identity":null,"speed":null})", R"(ok {"id":"i2c","type":"i2c","role":"target","signals":{}})"},
    {R"({"id":"i2c","type":"i2c","role":"target","signals":{},"address":{"oneOf":["0x22","0x23"],"note":"ADDR floats"},"identity":{"write":["0x0F"],"expect":["0x44"],"cite":"p. 9"},"modeOf":"spi","peripheral":"i2c1","description":"d"})", R"(ok {"id":"i2c","type":"i2c","role":"target","peripheral":"i2c1","signals":{},"description":"d","address":{"oneOf":["0x22","0x23"],"note":"ADDR floats"},"identity":{"write":["0x0F"],"expect":["0x44"],"cite":"p. 9"},"modeOf":"spi"})"},
    {R"({"id":"i2c","Type":"i2c"})", "Type | unknown field `Type`, expected one of `id`, `type`, `role`, `peripheral`, `signals`, `description`, `address`, `speed`, `identity`, `modeOf`", "Type | unknown field `Type`, expected one of `id`, `type`, `role`, `peripheral`, `signals`, `description`, `address`, `speed`, `identity`, `modeOf` at line 1 column 18"},
};

const RouteCase IDENTITY_CASES[] = {
    {R"({"write":["0xd0"],"expect":["0x60"],"cite":"p. 12"})", R"(ok {"write":["0xD0"],"expect":["0x60"],"cite":"p. 12"})"},
    {R"({"write":["0x8"],"expect":["D0"],"cite":"p. 12"})", R"(expect | write a byte as hex, like "0xD0", not `D0`.)", R"(expect | write a byte as hex, like "0xD0", not `D0`. at line 1 column 32)"},
    {R"({"expect":["0x1FF"],"cite":"p. 12"})", R"(expect | write a byte as hex, like "0xD0", not `0x1FF`.)", R"(expect | write a byte as hex, like "0xD0", not `0x1FF`. at line 1 column 19)"},
    {R"({"expect":[208],"cite":"p. 12"})", "expect[0] | invalid type: integer `208`, expected a string", "expect[0] | invalid type: integer `208`, expected a string at line 1 column 14"},
    {R"({"write":["0x8"],"cite":"p. 12"})", ". | missing field `expect`", ". | missing field `expect` at line 1 column 31"},
    {R"({"expect":["0x60"],"mask":["0xF0"],"reset":["0xB6"],"resetUs":2000,"cite":"p. 12"})", R"(ok {"expect":["0x60"],"mask":["0xF0"],"reset":["0xB6"],"resetUs":2000,"cite":"p. 12"})"},
    {R"([["0xD0"],["0x60"],[],[],null,"p. 27"])", R"(ok {"write":["0xD0"],"expect":["0x60"],"cite":"p. 27"})"},
    {R"([["0xD0"],["0x60"]])", ". | invalid length 5, expected struct Identity with 6 elements", ". | invalid length 5, expected struct Identity with 6 elements at line 1 column 18"},
    {R"({"expect":["0x60"],"cite":"c","resetUs":-1})", "resetUs | invalid value: integer `-1`, expected u32", "resetUs | invalid value: integer `-1`, expected u32 at line 1 column 42"},
};

const RouteCase BOOTLOADER_CASES[] = {
    {R"({"interface":"usb","straps":{"BOOT0":"High"},"cite":"AN2606"})", "straps.BOOT0 | unknown variant `High`, expected `high` or `low`", "straps.BOOT0 | unknown variant `High`, expected `high` or `low` at line 1 column 43"},
    {R"({"interface":"usb","straps":{},"cite":"AN2606","pins":{"TX":"PA9","RX":"PA10"},"protocol":"USB DFU","entry":"hold"})", R"(ok {"interface":"usb","pins":{"RX":"PA10","TX":"PA9"},"protocol":"USB DFU","entry":"hold","cite":"AN2606"})"},
    {R"({"interface":"usb","straps":{"BOOT0":{"high":null}},"cite":"AN2606"})", R"(ok {"interface":"usb","straps":{"BOOT0":"high"},"cite":"AN2606"})"},
    {R"({"interface":"usb"})", ". | missing field `cite`", ". | missing field `cite` at line 1 column 18"},
};

const RouteCase SYMBOL_SPEC_CASES[] = {
    {R"({"map":{"K":"2","A":"1"}})", R"(ok {"map":{"A":"1","K":"2"}})"},
    {R"({"layout":{"right":["PIN","SWITCH","SLEEVE"]}})", R"(ok {"layout":{"left":[],"right":["PIN","SWITCH","SLEEVE"],"top":[],"bottom":[]}})"},
    {R"({"standard":"tvs-bidirectional"})", R"(ok {"standard":"tvs-bidirectional"})"},
    {R"({"standard":"tvs_bidirectional"})", "standard | unknown variant `tvs_bidirectional`, expected one of `resistor`, `potentiometer`, `capacitor`, `capacitor-polarized`, `inductor`, `ferrite-bead`, `diode`, `led`, `zener`, `schottky`, `tvs`, `tvs-bidirectional`, `crystal`, `crystal-gnd24`, `fuse`, `push-button`, `connector`, `npn`, `pnp`, `nmos`, `pmos`, `opamp`, `regulator`, `test-point`, `mounting-hole`, `fiducial`, `solder-jumper`, `relay`, `optocoupler`, `switch-spdt`", "standard | unknown variant `tvs_bidirectional`, expected one of `resistor`, `potentiometer`, `capacitor`, `capacitor-polarized`, `inductor`, `ferrite-bead`, `diode`, `led`, `zener`, `schottky`, `tvs`, `tvs-bidirectional`, `crystal`, `crystal-gnd24`, `fuse`, `push-button`, `connector`, `npn`, `pnp`, `nmos`, `pmos`, `opamp`, `regulator`, `test-point`, `mounting-hole`, `fiducial`, `solder-jumper`, `relay`, `optocoupler`, `switch-spdt` at line 1 column 31"},
    {R"({"standard":null,"layout":null})", "ok {}"},
    {R"({"map":null})", "map | invalid type: null, expected a map", "map | invalid type: null, expected a map at line 1 column 11"},
    {R"([null,{},{"left":["#1"]}])", R"(ok {"layout":{"left":["#1"],"right":[],"top":[],"bottom":[]}})"},
    {"[null,null]", "[1] | invalid type: null, expected a map", "[1] | invalid type: null, expected a map at line 1 column 10"},
};

const RouteCase LIFECYCLE_CASES[] = {
    {R"({"status":"active"})", R"(ok {"status":"active"})"},
    {R"({"status":"EOL"})", "status | unknown variant `EOL`, expected one of `active`, `nrnd`, `eol`", "status | unknown variant `EOL`, expected one of `active`, `nrnd`, `eol` at line 1 column 15"},
    {R"({"since":"2020"})", ". | missing field `status`", ". | missing field `status` at line 1 column 15"},
};

const RouteCase CITATION_CASES[] = {
    {R"({"title":"t","pages":[]})", R"(ok {"title":"t"})"},
    {R"({"pages":[3,7],"sha256":"ab","file":"f.pdf","covers":"pins","sections":"7.3","url":"u","revision":"B","title":"t"})", R"(ok {"title":"t","revision":"B","url":"u","sections":"7.3","covers":"pins","file":"f.pdf","sha256":"ab","pages":[3,7]})"},
    {R"({"title":"t","pages":[-1]})", "pages[0] | invalid value: integer `-1`, expected u32", "pages[0] | invalid value: integer `-1`, expected u32 at line 1 column 24"},
};

const RouteCase SOURCING_CASES[] = {
    {R"({"lcsc":[{"number":"C2040","jlc":"basic","package":"SOT-23-5"}],"alternates":[],"extended":"x"})", R"(ok {"lcsc":[{"number":"C2040","package":"SOT-23-5","jlc":"basic"}],"extended":"x"})"},
    {R"({"lcsc":[{"number":"C2040","jlc":"Basic"}]})", "lcsc[0].jlc | unknown variant `Basic`, expected one of `basic`, `preferred`, `extended`", "lcsc[0].jlc | unknown variant `Basic`, expected one of `basic`, `preferred`, `extended` at line 1 column 40"},
    {R"({"lcsc":[{"checked":"2024-05-01","value":"10k","mpn":"m","manufacturer":"UNI-ROYAL","number":"C25804"}],"equivalents":["r0603"],"alternates":["RC0603FR-0710KL"]})", R"(ok {"lcsc":[{"number":"C25804","mpn":"m","manufacturer":"UNI-ROYAL","value":"10k","checked":"2024-05-01"}],"alternates":["RC0603FR-0710KL"],"equivalents":["r0603"]})"},
};

const RouteCase PROVENANCE_CASES[] = {
    {R"({"sources":[],"crossChecks":["c"],"notes":[],"checked":"2024-01-02"})", R"(ok {"sources":[],"crossChecks":["c"],"checked":"2024-01-02"})"},
    {R"({"notes":["n"]})", R"(ok {"sources":[],"notes":["n"]})"},
};

const RouteCase PACKAGE_CASES[] = {
    {R"({"name":"SOT-23-5","aliases":["DBV"],"footprint":{"generator":"sot","params":{"package":"SOT-23-5"}},"symbol":{}})", R"(ok {"name":"SOT-23-5","aliases":["DBV"],"footprint":{"generator":"sot","params":{"package":"SOT-23-5","density":"nominal"}},"symbol":{}})"},
    {R"({"name":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5"}},"body":{"family":"gullWing","size":[3,1.6,1.1]}})", "body.family | unknown variant `gullWing`, expected one of `chip`, `melf`, `molded-body`, `gull-wing`, `no-lead`, `dpak`, `crystal-smd`, `crystal-hc49`, `electrolytic`, `power-inductor`, `tactile-switch`, `pin-header`, `pin-socket`, `shrouded`, `screw-terminal`, `usb-c`, `usb-micro-b`, `usb-a`, `barrel-jack`, `modular-jack`, `rotary-encoder`, `card-socket`, `coaxial`, `d-sub`, `none`", "body.family | unknown variant `gullWing`, expected one of `chip`, `melf`, `molded-body`, `gull-wing`, `no-lead`, `dpak`, `crystal-smd`, `crystal-hc49`, `electrolytic`, `power-inductor`, `tactile-switch`, `pin-header`, `pin-socket`, `shrouded`, `screw-terminal`, `usb-c`, `usb-micro-b`, `usb-a`, `barrel-jack`, `modular-jack`, `rotary-encoder`, `card-socket`, `coaxial`, `d-sub`, `none` at line 1 column 110"},
    {R"({"name":"SOT-23-5"})", ". | missing field `footprint`", ". | missing field `footprint` at line 1 column 18"},
    {R"({"name":"X","footprint":{"generator":"sot","params":{"package":"SOT-23-7"}}})", "footprint.params.package | unknown variant `SOT-23-7`, expected one of `SOT-23`, `SOT-23-3`, `TO-236`, `SOT-23-5`, `SOT-25`, `SOT-23-6`, `SOT-26`, `SC-70-5`, `SOT-353`, `SC-70-6`, `SOT-363`", "footprint.params.package | unknown variant `SOT-23-7`, expected one of `SOT-23`, `SOT-23-3`, `TO-236`, `SOT-23-5`, `SOT-25`, `SOT-23-6`, `SOT-26`, `SC-70-5`, `SOT-353`, `SC-70-6`, `SOT-363` at line 1 column 73"},
    {R"({"name":"X","footprint":"SOT-23"})", R"(footprint | invalid type: string "SOT-23", expected adjacently tagged enum FootprintGenerator)", R"(footprint | invalid type: string "SOT-23", expected adjacently tagged enum FootprintGenerator at line 1 column 32)"},
    {R"({"name":"X","footprint":{"params":{"package":"SOT-23"},"note":1,"generator":"sot"}})", R"(ok {"name":"X","footprint":{"generator":"sot","params":{"package":"SOT-23","density":"nominal"}}})"},
    {R"(["SOT-23"])", ". | invalid length 2, expected struct Package with 5 elements", ". | invalid length 2, expected struct Package with 5 elements at line 1 column 9"},
};

const RouteCase SYMBOL_CASES[] = {
    {R"({"pins":[],"graphics":[],"reference":{"at":[0,2.54],"align":"left"},"value":{"at":[0,-2.54],"align":"center"}})", R"(ok {"pins":[],"graphics":[],"reference":{"at":[0.0,2.54],"align":"left"},"value":{"at":[0.0,-2.54],"align":"center"}})"},
    {R"({"pins":[{"number":"1","name":"A","at":[-5.08,0],"side":"left","length":2.54,"nameVisible":true,"numberVisible":false,"type":"passive","activeLow":false,"stacked":false}],"graphics":[],"reference":{"at":[0,2.54],"align":"left"},"value":{"at":[0,-2.54],"align":"center"}})", R"(ok {"pins":[{"number":"1","name":"A","at":[-5.08,0.0],"side":"left","length":2.54,"nameVisible":true,"numberVisible":false,"type":"passive"}],"graphics":[],"reference":{"at":[0.0,2.54],"align":"left"},"value":{"at":[0.0,-2.54],"align":"center"}})"},
    {R"({"pins":[{"number":"1","name":"A","at":[-5.08,0],"side":"left","length":2.54,"nameVisible":true,"numberVisible":true,"type":"passive","activeLow":true,"stacked":true}],"body":[[-2.54,2.54],[2.54,-2.54]],"graphics":[{"width":0.254,"fill":"none","points":[[0,0],[1,1]],"kind":"polyline"},{"kind":"arc","start":[0,0],"mid":[1,1],"end":[2,0],"width":0.1},{"kind":"text","at":[0,0],"text":"+","size":1.27,"align":"center"}],"reference":{"at":[0,2.54],"align":"left"},"value":{"at":[0,-2.54],"align":"center"}})", R"(ok {"pins":[{"number":"1","name":"A","at":[-5.08,0.0],"side":"left","length":2.54,"nameVisible":true,"numberVisible":true,"type":"passive","activeLow":true,"stacked":true}],"body":[[-2.54,2.54],[2.54,-2.54]],"graphics":[{"kind":"polyline","points":[[0.0,0.0],[1.0,1.0]],"width":0.254,"fill":"none"},{"kind":"arc","start":[0.0,0.0],"mid":[1.0,1.0],"end":[2.0,0.0],"width":0.1},{"kind":"text","at":[0.0,0.0],"text":"+","size":1.27,"align":"center"}],"reference":{"at":[0.0,2.54],"align":"left"},"value":{"at":[0.0,-2.54],"align":"center"}})"},
    {R"({"pins":[],"graphics":[{"kind":"arc","start":[0,0],"mid":[1,1],"end":[2,0],"width":0.1,"fill":"none"}],"reference":{"at":[0,0],"align":"left"},"value":{"at":[0,0],"align":"left"}})", "graphics[0] | unknown field `fill`, expected one of `start`, `mid`, `end`, `width`", "graphics[0] | unknown field `fill`, expected one of `start`, `mid`, `end`, `width` at line 1 column 101"},
    {"[[],[[0,0]]]", "[1] | invalid length 1, expected an array of length 2", "[1] | invalid length 1, expected an array of length 2 at line 1 column 10"},
    {"[[]]", ". | invalid length 2, expected struct Symbol with 5 elements", ". | invalid length 2, expected struct Symbol with 5 elements at line 1 column 3"},
};

const RouteCase PART_RECORDS_GRAPHIC_CASES[] = {
    {R"({"kind":"line","start":[0,0]})", "kind | unknown variant `line`, expected one of `polyline`, `rect`, `circle`, `arc`, `text`", "kind | unknown variant `line`, expected one of `polyline`, `rect`, `circle`, `arc`, `text` at line 1 column 14"},
    {R"({"kind":"rect","start":[0,0],"end":[1,1],"width":0})", R"(ok {"kind":"rect","start":[0.0,0.0],"end":[1.0,1.0],"width":0.0,"fill":"none"})"},
    {R"({"kind":"rect","kind":"rect","start":[0,0],"end":[1,1],"width":0,"fill":"none"})", R"(ok {"kind":"rect","start":[0.0,0.0],"end":[1.0,1.0],"width":0.0,"fill":"none"})", ". | duplicate field `kind` at line 1 column 21", "duplicate field `kind`"},
    {R"({"start":[0,0],"end":[1,1],"width":0,"fill":"none"})", ". | missing field `kind`", ". | missing field `kind` at line 1 column 50"},
    {R"(["circle",[0,0],1,0.1,"background"])", R"(ok {"kind":"circle","center":[0.0,0.0],"radius":1.0,"width":0.1,"fill":"background"})"},
    {R"(["circle",[0,0],1,0.1,"background",5])", ". | invalid length 5, expected 4 elements in sequence", ". | invalid length 5, expected 4 elements in sequence at line 1 column 37"},
    {"5", ". | invalid type: integer `5`, expected internally tagged enum Graphic", ". | invalid type: integer `5`, expected internally tagged enum Graphic at line 1 column 1"},
    {R"({"kind":"text","at":[0,0],"text":"+","size":1.27})", R"(ok {"kind":"text","at":[0.0,0.0],"text":"+","size":1.27,"align":"left"})"},
    {R"(["arc",[0,0],[1,1],[2,0]])", ". | invalid length 3, expected struct variant Graphic::Arc with 4 elements", ". | invalid length 3, expected struct variant Graphic::Arc with 4 elements at line 1 column 25"},
    {R"({"kind":"rect","foo":1})", ". | unknown field `foo`, expected one of `start`, `end`, `width`, `fill`", ". | unknown field `foo`, expected one of `start`, `end`, `width`, `fill` at line 1 column 23"},
    {R"({"kind":2})", "kind | invalid type: integer `2`, expected variant identifier", "kind | invalid type: integer `2`, expected variant identifier at line 1 column 9", "missing field `center`"},
    {"[]", ". | missing field `kind`", ". | missing field `kind` at line 1 column 1"},
    {R"({"kind":"polyline","points":[],"width":0})", R"(ok {"kind":"polyline","points":[],"width":0.0,"fill":"none"})"},
};

const RouteCase INTERFACE_TYPE_CASES[] = {
    {R"({"id":"x","name":"X","description":"d","topology":"bus","signals":[{"name":"SDA"}],"roles":[{"name":"c","description":"d","directions":{"SDA":"openDrain"}}],"links":[["c","c"]]})", R"(ok {"id":"x","name":"X","description":"d","topology":"bus","signals":[{"name":"SDA","required":false,"select":false}],"roles":[{"name":"c","description":"d","directions":{"SDA":"openDrain"}}],"links":[["c","c"]]})"},
    {R"({"id":"x","name":"X","description":"d","topology":"bus","signals":[],"roles":[]})", ". | missing field `links`", ". | missing field `links` at line 1 column 79"},
    {R"({"id":"x","name":"X","description":"d","topology":"star","signals":[],"roles":[],"links":[]})", "topology | unknown variant `star`, expected `pointToPoint` or `bus`", "topology | unknown variant `star`, expected `pointToPoint` or `bus` at line 1 column 56"},
    {R"({"id":"x","name":"X","description":"d","topology":"pointToPoint","signals":[],"roles":[],"links":[["a"]]})", "links[0] | invalid length 1, expected an array of length 2", "links[0] | invalid length 1, expected an array of length 2 at line 1 column 102"},
    {R"({"id":"x","name":"X","description":"d","topology":"pointToPoint","signals":[],"roles":[],"links":[],"requires":[]})", R"(ok {"id":"x","name":"X","description":"d","topology":"pointToPoint","signals":[],"roles":[],"links":[]})"},
    {R"({"id":"x","name":"X","description":"d","topology":"pointToPoint","signals":[],"roles":[],"links":[],"requires":[{"kind":"termination","signals":["A","B","C"],"value":"120R","note":"n"}]})", "requires[0] | invalid length 3, expected 2 elements in sequence", "requires[0] | invalid length 3, expected 2 elements in sequence at line 1 column 184"},
    {R"({"id":"x","name":"X","description":"d","topology":"bus","signals":[],"roles":[],"links":[],"kind":"bus"})", "kind | unknown field `kind`, expected one of `id`, `name`, `description`, `topology`, `signals`, `roles`, `links`, `requires`", "kind | unknown field `kind`, expected one of `id`, `name`, `description`, `topology`, `signals`, `roles`, `links`, `requires` at line 1 column 97"},
};

const RouteCase REQUIREMENT_CASES[] = {
    {R"({"kind":"termination","signals":["A","B"],"value":"120R","note":"n","severity":"warning"})", R"(ok {"kind":"termination","signals":["A","B"],"value":"120R","note":"n","severity":"warning"})"},
    {R"({"kind":"termination","signals":["A","B"],"value":"120R","note":"n"})", R"(ok {"kind":"termination","signals":["A","B"],"value":"120R","note":"n"})"},
    {R"({"note":"n","kind":"pullUp","signals":["SDA"]})", R"(ok {"kind":"pullUp","signals":["SDA"],"note":"n"})"},
    {R"({"kind":"pullUp","signals":["SDA"]})", ". | missing field `note`", ". | missing field `note` at line 1 column 35"},
    {R"({"kind":"differentialPair","signals":["A","B"],"impedance":120,"note":"n"})", R"(ok {"kind":"differentialPair","signals":["A","B"],"impedance":120.0,"note":"n"})"},
    {R"({"kind":"differentialPair","signals":["A","B"],"note":"n"})", ". | missing field `impedance`", ". | missing field `impedance` at line 1 column 58"},
    {R"({"kind":"pullDown","signals":["A","B"],"note":"n"})", "kind | unknown variant `pullDown`, expected one of `pullUp`, `termination`, `differentialPair`", "kind | unknown variant `pullDown`, expected one of `pullUp`, `termination`, `differentialPair` at line 1 column 18"},
    {R"(["termination",["A","B"],"120R"])", ". | invalid length 2, expected struct variant Requirement::Termination with 4 elements", ". | invalid length 2, expected struct variant Requirement::Termination with 4 elements at line 1 column 32"},
    {R"(["pullUp",["SDA","SCL"],"x"])", R"(ok {"kind":"pullUp","signals":["SDA","SCL"],"note":"x"})"},
    {R"({"kind":"pullUp","signals":[],"note":"x","severity":"info"})", ". | unknown field `severity`, expected `signals` or `note`", ". | unknown field `severity`, expected `signals` or `note` at line 1 column 59"},
    {R"({"kind":"termination","signals":"A","value":"120R","note":"n"})", R"(. | invalid type: string "A", expected an array of length 2)", R"(. | invalid type: string "A", expected an array of length 2 at line 1 column 62)"},
};

const RouteCase SIGNAL_DEF_CASES[] = {
    {R"({"name":"DP","label":"D+","aliases":["D+"],"required":true})", R"(ok {"name":"DP","label":"D+","required":true,"select":false,"aliases":["D+"]})"},
    {R"({"name":"CS","select":true,"pairsWith":"X","description":"d","aliases":[]})", R"(ok {"name":"CS","required":false,"pairsWith":"X","select":true,"description":"d"})"},
    {R"({"label":"D+"})", ". | missing field `name`", ". | missing field `name` at line 1 column 13"},
    {R"(["CS"])", R"(ok {"name":"CS","required":false,"select":false})"},
    {R"(["CS",null,null])", "[2] | invalid type: null, expected a boolean", "[2] | invalid type: null, expected a boolean at line 1 column 15"},
};

const RouteCase ROLE_DEF_CASES[] = {
    {R"({"name":"c","description":"d","directions":{"SDA":"openDrain","SCL":"open-drain"}})", "directions.SCL | unknown variant `open-drain`, expected one of `in`, `out`, `bidirectional`, `openDrain`, `passive`, `powerIn`, `powerOut`", "directions.SCL | unknown variant `open-drain`, expected one of `in`, `out`, `bidirectional`, `openDrain`, `passive`, `powerIn`, `powerOut` at line 1 column 80"},
    {R"({"name":"c","description":"d","directions":{"SDA":"openDrain","SCL":"in"}})", R"(ok {"name":"c","description":"d","directions":{"SCL":"in","SDA":"openDrain"}})"},
    {R"({"name":"c","directions":{}})", ". | missing field `description`", ". | missing field `description` at line 1 column 27"},
};

const RouteCase CLAMP_POINT_CASES[] = {
    {R"([3.3,0.1,"8/20"])", R"(ok {"volts":3.3,"amps":0.1,"pulse":"8/20"})"},
    {"[3.3,0.1]", ". | invalid length 2, expected struct ClampPoint with 3 elements", ". | invalid length 2, expected struct ClampPoint with 3 elements at line 1 column 8"},
    {R"({"volts":34,"amps":1,"pulse":"8/20us"})", "pulse | unknown variant `8/20us`, expected `8/20` or `10/1000`", "pulse | unknown variant `8/20us`, expected `8/20` or `10/1000` at line 1 column 37"},
};

const RouteCase LCSC_CASES[] = {
    {R"(["C1","a","b","c","d","basic","e","f"])", ". | invalid length 8, expected fewer elements in array", ". | trailing characters at line 1 column 35", "invalid length 8, expected 7 elements in sequence"},
    {"[]", ". | invalid length 0, expected struct Lcsc with 7 elements", ". | invalid length 0, expected struct Lcsc with 7 elements at line 1 column 1"},
};

const RouteCase SIDE_LAYOUT_CASES[] = {
    {"[[],[],[],[],[]]", ". | invalid length 5, expected fewer elements in array", ". | trailing characters at line 1 column 14", "invalid length 5, expected 4 elements in sequence"},
    {R"([["VIN"]])", R"(ok {"left":["VIN"],"right":[],"top":[],"bottom":[]})"},
    {R"({"left":["1"],"left":["2"]})", R"(ok {"left":["2"],"right":[],"top":[],"bottom":[]})", ". | duplicate field `left` at line 1 column 20", "duplicate field `left`"},
};

const RouteCase SYMBOL_PIN_CASES[] = {
    {R"({"number":7,"name":"A","at":[0,0],"side":"left","length":2.54,"nameVisible":true,"numberVisible":true,"type":"input"})", "number | invalid type: integer `7`, expected a string", "number | invalid type: integer `7`, expected a string at line 1 column 11"},
    {R"({"number":"7","name":"A","at":[0,0],"side":"left","length":2.54,"NameVisible":true})", "NameVisible | unknown field `NameVisible`, expected one of `number`, `name`, `at`, `side`, `length`, `nameVisible`, `numberVisible`, `type`, `activeLow`, `stacked`", "NameVisible | unknown field `NameVisible`, expected one of `number`, `name`, `at`, `side`, `length`, `nameVisible`, `numberVisible`, `type`, `activeLow`, `stacked` at line 1 column 77"},
    {R"(["7","A",[0,0],"top",2.54,false,true,"input"])", R"(ok {"number":"7","name":"A","at":[0.0,0.0],"side":"top","length":2.54,"nameVisible":false,"numberVisible":true,"type":"input"})"},
};

const RouteCase FIELD_CASES[] = {
    {R"({"at":[1,2]})", R"(ok {"at":[1.0,2.0],"align":"left"})"},
    {R"({"at":[1,2],"align":null})", "align | invalid type: null, expected string or map", "align | expected value at line 1 column 21"},
};
// clang-format on

TEST(PartRecords, Part) {
  check_routes<Part>(PART_CASES);
}

TEST(PartRecords, Pins) {
  check_routes<Pin>(PIN_CASES);
}

TEST(PartRecords, DatasheetRules) {
  check_routes<Rule>(RULE_CASES);
  check_routes<Check>(PART_RECORDS_CHECK_CASES);
  check_routes<Limit>(LIMIT_CASES);
  check_routes<Range>(RANGE_CASES);
}

TEST(PartRecords, PowerProtectionCrystalThermal) {
  check_routes<ValueSpec>(VALUE_SPEC_CASES);
  check_routes<Feedback>(FEEDBACK_CASES);
  check_routes<Tvs>(TVS_CASES);
  check_routes<CrystalSpec>(CRYSTAL_SPEC_CASES);
  check_routes<PowerSpec>(POWER_SPEC_CASES);
  check_routes<Thermal>(THERMAL_CASES);
  check_routes<Ratings>(RATINGS_CASES);
  check_routes<ClampPoint>(CLAMP_POINT_CASES);
}

TEST(PartRecords, InterfacesIdentityBootloaders) {
  check_routes<PartInterface>(PART_INTERFACE_CASES);
  check_routes<Identity>(IDENTITY_CASES);
  check_routes<Bootloader>(BOOTLOADER_CASES);
}

TEST(PartRecords, PackagesSourcingProvenance) {
  check_routes<SymbolSpec>(SYMBOL_SPEC_CASES);
  check_routes<Lifecycle>(LIFECYCLE_CASES);
  check_routes<Citation>(CITATION_CASES);
  check_routes<Sourcing>(SOURCING_CASES);
  check_routes<Provenance>(PROVENANCE_CASES);
  check_routes<Package>(PACKAGE_CASES);
  check_routes<Lcsc>(LCSC_CASES);
  check_routes<SideLayout>(SIDE_LAYOUT_CASES);
}

TEST(PartRecords, Symbols) {
  check_routes<Symbol>(SYMBOL_CASES);
  check_routes<symbol::Graphic>(PART_RECORDS_GRAPHIC_CASES);
  check_routes<SymbolPin>(SYMBOL_PIN_CASES);
  check_routes<Field>(FIELD_CASES);
}

TEST(PartRecords, InterfaceDefinitions) {
  check_routes<InterfaceType>(INTERFACE_TYPE_CASES);
  check_routes<Requirement>(REQUIREMENT_CASES);
  check_routes<SignalDef>(SIGNAL_DEF_CASES);
  check_routes<RoleDef>(ROLE_DEF_CASES);
}

}  // namespace
}  // namespace kv_library
