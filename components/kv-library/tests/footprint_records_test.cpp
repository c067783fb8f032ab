// The footprint family's readers and writers on every route: one table per
// record, each row a text and what the routes give (the record written back,
// or the failure's path and message).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "kv-json/record_io.hpp"
#include "kv-library/footprint/footprint.hpp"
#include "kv-library/footprint/land_pattern.hpp"
#include "route_harness.hpp"

namespace kv_library {
namespace {

using testing::RouteCase;

const RouteCase PAD_CASES[] = {
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1.2,0.8],"layers":["F.Cu","F.Paste","F.Mask"]})",
     "ok "
     "{\"number\":\"1\",\"type\":\"smd\",\"shape\":\"rect\",\"at\":[0.0,0.0],\"size\":[1.2,0.8],"
     "\"layers\":[\"F.Cu\",\"F.Paste\",\"F.Mask\"]}"},
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1,1],"rotation":-0.0,"layers":[]})",
     "ok "
     "{\"number\":\"1\",\"type\":\"smd\",\"shape\":\"rect\",\"at\":[0.0,0.0],\"size\":[1.0,1.0],"
     "\"layers\":[]}"},
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1,1],"rotation":90,"layers":[]})",
     "ok "
     "{\"number\":\"1\",\"type\":\"smd\",\"shape\":\"rect\",\"at\":[0.0,0.0],\"size\":[1.0,1.0],"
     "\"rotation\":90.0,\"layers\":[]}"},
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1,1],"rotation":null,"layers":[]})",
     "rotation | invalid type: null, expected f64",
     "rotation | invalid type: null, expected f64 at line 1 column 81"},
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1,1],"roundrectRatio":null,"drill":null,"thermal":null,"zoneConnection":null,"property":null,"layers":[]})",
     "ok "
     "{\"number\":\"1\",\"type\":\"smd\",\"shape\":\"rect\",\"at\":[0.0,0.0],\"size\":[1.0,1.0],"
     "\"layers\":[]}"},
    {R"({"property":"castellated","dieLength":0.1,"thermal":{"gap":0.5,"spokeWidth":0.4,"spokeAngle":45},"zoneConnection":"none","pasteRatio":-0.1,"pasteMargin":-0.05,"maskMargin":0.05,"layers":["*.Cu","*.Mask"],"drill":{"slot":[1,2],"offset":[0.1,0]},"polygon":[[0,0],[1,0],[0,1]],"trapezoidDelta":[0.2,0],"chamfer":["topLeft","bottomRight"],"chamferRatio":0.2,"roundrectRatio":0.25,"rotation":45,"size":[2,3],"at":[1,2],"shape":"custom","type":"tht","number":"A1"})",
     "ok "
     "{\"number\":\"A1\",\"type\":\"tht\",\"shape\":\"custom\",\"at\":[1.0,2.0],\"size\":[2.0,3.0],"
     "\"rotation\":45.0,\"roundrectRatio\":0.25,\"chamferRatio\":0.2,\"chamfer\":[\"topLeft\","
     "\"bottomRight\"],\"trapezoidDelta\":[0.2,0.0],\"polygon\":[[0.0,0.0],[1.0,0.0],[0.0,1.0]],"
     "\"drill\":{\"slot\":[1.0,2.0],\"offset\":[0.1,0.0]},\"layers\":[\"*.Cu\",\"*.Mask\"],"
     "\"maskMargin\":0.05,\"pasteMargin\":-0.05,\"pasteRatio\":-0.1,\"zoneConnection\":\"none\","
     "\"thermal\":{\"gap\":0.5,\"spokeWidth\":0.4,\"spokeAngle\":45.0},\"dieLength\":0.1,"
     "\"property\":\"castellated\"}"},
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1,1],"layers":["F.SilkS","F.Silkscreen","Dwgs.User","F.CrtYd","F.Adhes"]})",
     "ok "
     "{\"number\":\"1\",\"type\":\"smd\",\"shape\":\"rect\",\"at\":[0.0,0.0],\"size\":[1.0,1.0],"
     "\"layers\":[\"F.Silkscreen\",\"F.Silkscreen\",\"User.Drawings\",\"F.Courtyard\",\"F."
     "Adhesive\"]}"},
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1,1],"layers":["F.Cu","f.cu"]})",
     "layers[1] | unknown variant `f.cu`, expected one of `F.Cu`, `B.Cu`, `*.Cu`, `F.Mask`, "
     "`B.Mask`, `*.Mask`, `F.Paste`, `B.Paste`, `F.SilkS`, `F.Silkscreen`, `B.SilkS`, "
     "`B.Silkscreen`, `F.Fab`, `B.Fab`, `F.Courtyard`, `F.CrtYd`, `B.Courtyard`, `B.CrtYd`, "
     "`F.Adhes`, `F.Adhesive`, `Edge.Cuts`, `Dwgs.User`, `User.Drawings`",
     "layers[1] | unknown variant `f.cu`, expected one of `F.Cu`, `B.Cu`, `*.Cu`, `F.Mask`, "
     "`B.Mask`, `*.Mask`, `F.Paste`, `B.Paste`, `F.SilkS`, `F.Silkscreen`, `B.SilkS`, "
     "`B.Silkscreen`, `F.Fab`, `B.Fab`, `F.Courtyard`, `F.CrtYd`, `B.Courtyard`, `B.CrtYd`, "
     "`F.Adhes`, `F.Adhesive`, `Edge.Cuts`, `Dwgs.User`, `User.Drawings` at line 1 column 89"},
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1,1],"layers":["In1.Cu"]})",
     "layers[0] | unknown variant `In1.Cu`, expected one of `F.Cu`, `B.Cu`, `*.Cu`, `F.Mask`, "
     "`B.Mask`, `*.Mask`, `F.Paste`, `B.Paste`, `F.SilkS`, `F.Silkscreen`, `B.SilkS`, "
     "`B.Silkscreen`, `F.Fab`, `B.Fab`, `F.Courtyard`, `F.CrtYd`, `B.Courtyard`, `B.CrtYd`, "
     "`F.Adhes`, `F.Adhesive`, `Edge.Cuts`, `Dwgs.User`, `User.Drawings`",
     "layers[0] | unknown variant `In1.Cu`, expected one of `F.Cu`, `B.Cu`, `*.Cu`, `F.Mask`, "
     "`B.Mask`, `*.Mask`, `F.Paste`, `B.Paste`, `F.SilkS`, `F.Silkscreen`, `B.SilkS`, "
     "`B.Silkscreen`, `F.Fab`, `B.Fab`, `F.Courtyard`, `F.CrtYd`, `B.Courtyard`, `B.CrtYd`, "
     "`F.Adhes`, `F.Adhesive`, `Edge.Cuts`, `Dwgs.User`, `User.Drawings` at line 1 column 84"},
    {R"({"number":"1","type":"SMD","shape":"rect","at":[0,0],"size":[1,1],"layers":[]})",
     "type | unknown variant `SMD`, expected one of `smd`, `tht`, `npth`, `connector`",
     "type | unknown variant `SMD`, expected one of `smd`, `tht`, `npth`, `connector` at line 1 "
     "column 26"},
    {R"({"number":"1","type":{"smd":null},"shape":"rect","at":[0,0],"size":[1,1],"layers":[]})",
     "ok "
     "{\"number\":\"1\",\"type\":\"smd\",\"shape\":\"rect\",\"at\":[0.0,0.0],\"size\":[1.0,1.0],"
     "\"layers\":[]}"},
    {R"({"number":1,"type":"smd","shape":"rect","at":[0,0],"size":[1,1],"layers":[]})",
     "number | invalid type: integer `1`, expected a string",
     "number | invalid type: integer `1`, expected a string at line 1 column 11"},
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1,1]})",
     ". | missing field `layers`", ". | missing field `layers` at line 1 column 65"},
    {R"({"number":"1","shape":"rect","at":[0,0],"size":[1,1]})", ". | missing field `type`",
     ". | missing field `type` at line 1 column 52"},
    {R"({"number":"1","type":"smd","shape":"rect","layers":[]})", ". | missing field `at`",
     ". | missing field `at` at line 1 column 53"},
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1,1],"layers":null})",
     "layers | invalid type: null, expected a sequence",
     "layers | invalid type: null, expected a sequence at line 1 column 79"},
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1,1],"chamfer":null,"layers":[]})",
     "chamfer | invalid type: null, expected a sequence",
     "chamfer | invalid type: null, expected a sequence at line 1 column 80"},
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1],"layers":[]})",
     "size | invalid length 1, expected an array of length 2",
     "size | invalid length 1, expected an array of length 2 at line 1 column 62"},
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1,2,3],"layers":[]})",
     "size | invalid length 3, expected fewer elements in array",
     "size | trailing characters at line 1 column 66",
     "invalid length 3, expected 2 elements in sequence"},
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1,1],"Layers":[]})",
     "Layers | unknown field `Layers`, expected one of `number`, `type`, `shape`, `at`, `size`, "
     "`rotation`, `roundrectRatio`, `chamferRatio`, `chamfer`, `trapezoidDelta`, `polygon`, "
     "`drill`, `layers`, `maskMargin`, `pasteMargin`, `pasteRatio`, `zoneConnection`, `thermal`, "
     "`dieLength`, `property`",
     "Layers | unknown field `Layers`, expected one of `number`, `type`, `shape`, `at`, `size`, "
     "`rotation`, `roundrectRatio`, `chamferRatio`, `chamfer`, `trapezoidDelta`, `polygon`, "
     "`drill`, `layers`, `maskMargin`, `pasteMargin`, `pasteRatio`, `zoneConnection`, `thermal`, "
     "`dieLength`, `property` at line 1 column 74"},
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1,1],"rotate":0,"layers":[]})",
     "rotate | unknown field `rotate`, expected one of `number`, `type`, `shape`, `at`, `size`, "
     "`rotation`, `roundrectRatio`, `chamferRatio`, `chamfer`, `trapezoidDelta`, `polygon`, "
     "`drill`, `layers`, `maskMargin`, `pasteMargin`, `pasteRatio`, `zoneConnection`, `thermal`, "
     "`dieLength`, `property`",
     "rotate | unknown field `rotate`, expected one of `number`, `type`, `shape`, `at`, `size`, "
     "`rotation`, `roundrectRatio`, `chamferRatio`, `chamfer`, `trapezoidDelta`, `polygon`, "
     "`drill`, `layers`, `maskMargin`, `pasteMargin`, `pasteRatio`, `zoneConnection`, `thermal`, "
     "`dieLength`, `property` at line 1 column 74"},
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1,1],"roundrectRatio":null,"roundrectRatio":0.1,"layers":[]})",
     "ok "
     "{\"number\":\"1\",\"type\":\"smd\",\"shape\":\"rect\",\"at\":[0.0,0.0],\"size\":[1.0,1.0],"
     "\"roundrectRatio\":0.1,\"layers\":[]}",
     ". | duplicate field `roundrectRatio` at line 1 column 104",
     "duplicate field `roundrectRatio`"},
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1,1],"thermal":{"gap":0.5},"layers":[]})",
     "thermal | missing field `spokeWidth`",
     "thermal | missing field `spokeWidth` at line 1 column 86"},
    {R"({"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1,1],"drill":[],"layers":[]})",
     "ok "
     "{\"number\":\"1\",\"type\":\"smd\",\"shape\":\"rect\",\"at\":[0.0,0.0],\"size\":[1.0,1.0],"
     "\"drill\":{},\"layers\":[]}"},
    {R"(["1","smd","rect",[0,0],[1,1]])",
     ". | invalid length 12, expected struct Pad with 20 elements",
     ". | invalid length 12, expected struct Pad with 20 elements at line 1 column 29"},
    {R"(["1","smd","rect",[0,0]])", ". | invalid length 4, expected struct Pad with 20 elements",
     ". | invalid length 4, expected struct Pad with 20 elements at line 1 column 23"},
    {R"(["1","smd","rect",[0,0],[1,1],0,null,null,[],null,[],null])",
     ". | invalid length 12, expected struct Pad with 20 elements",
     ". | invalid length 12, expected struct Pad with 20 elements at line 1 column 57"},
    {R"(["1","smd","rect",[0,0],[1,1],0,null,null,[],null,[],null,["F.Cu"]])",
     "ok "
     "{\"number\":\"1\",\"type\":\"smd\",\"shape\":\"rect\",\"at\":[0.0,0.0],\"size\":[1.0,1.0],"
     "\"layers\":[\"F.Cu\"]}"},
    {R"(["1","smd","rect",[0,0],[1,1],0,null,null,[],null,[],null,["F.Cu"],null,null,null,null,null,null,null,1])",
     ". | invalid length 21, expected fewer elements in array",
     ". | trailing characters at line 1 column 103",
     "invalid length 21, expected 20 elements in sequence"},
};

TEST(FootprintRecords, Pad) {
  testing::check_routes<Pad>(PAD_CASES);
}

const RouteCase FOOTPRINT_CASES[] = {
    {R"({"name":"SOT-23","description":"x","pads":[],"courtyard":[]})",
     "ok "
     "{\"name\":\"SOT-23\",\"description\":\"x\",\"pads\":[],\"courtyard\":[],\"attributes\":{"
     "\"mount\":\"unspecified\",\"excludeFromBom\":false,\"excludeFromPosition\":false}}"},
    {R"({"name":"SOT-23","description":"x","pads":[],"courtyard":[],"pin1":null,"body":null,"model":null})",
     "ok "
     "{\"name\":\"SOT-23\",\"description\":\"x\",\"pads\":[],\"courtyard\":[],\"attributes\":{"
     "\"mount\":\"unspecified\",\"excludeFromBom\":false,\"excludeFromPosition\":false}}"},
    {R"({"name":"SOT-23","description":"x","pads":[],"courtyard":[],"attributes":{}})",
     "ok "
     "{\"name\":\"SOT-23\",\"description\":\"x\",\"pads\":[],\"courtyard\":[],\"attributes\":{"
     "\"mount\":\"unspecified\",\"excludeFromBom\":false,\"excludeFromPosition\":false}}"},
    {R"({"name":"SOT-23","description":"x","pads":[],"courtyard":[],"attributes":[]})",
     "ok "
     "{\"name\":\"SOT-23\",\"description\":\"x\",\"pads\":[],\"courtyard\":[],\"attributes\":{"
     "\"mount\":\"unspecified\",\"excludeFromBom\":false,\"excludeFromPosition\":false}}"},
    {R"({"name":"SOT-23","description":"x","pads":[],"courtyard":[],"attributes":null})",
     "attributes | invalid type: null, expected struct Attributes",
     "attributes | invalid type: null, expected struct Attributes at line 1 column 77"},
    {R"({"name":"SOT-23","description":"x","pads":[],"courtyard":[],"graphics":null})",
     "graphics | invalid type: null, expected a sequence",
     "graphics | invalid type: null, expected a sequence at line 1 column 75"},
    {R"({"name":"SOT-23","description":"x","pads":[],"courtyard":[],"attributes":{"mounting":"smd"}})",
     "attributes.mounting | unknown field `mounting`, expected one of `mount`, `excludeFromBom`, "
     "`excludeFromPosition`",
     "attributes.mounting | unknown field `mounting`, expected one of `mount`, `excludeFromBom`, "
     "`excludeFromPosition` at line 1 column 84"},
    {R"({"name":"X","pads":[],"courtyard":[]})", ". | missing field `description`",
     ". | missing field `description` at line 1 column 36"},
    {R"({"description":"x","courtyard":[]})", ". | missing field `name`",
     ". | missing field `name` at line 1 column 33"},
    {R"({"name":"SOT-23","description":"x","pads":[],"courtyard":[],"Name":"x"})",
     "Name | unknown field `Name`, expected one of `name`, `aliases`, `description`, `pads`, "
     "`graphics`, `courtyard`, `pin1`, `keepouts`, `attributes`, `body`, `model`",
     "Name | unknown field `Name`, expected one of `name`, `aliases`, `description`, `pads`, "
     "`graphics`, `courtyard`, `pin1`, `keepouts`, `attributes`, `body`, `model` at line 1 column "
     "66"},
    {R"({"name":5,"extra":1})", "name | invalid type: integer `5`, expected a string",
     "name | invalid type: integer `5`, expected a string at line 1 column 9"},
    {R"({"extra":1,"name":5})",
     "extra | unknown field `extra`, expected one of `name`, `aliases`, `description`, `pads`, "
     "`graphics`, `courtyard`, `pin1`, `keepouts`, `attributes`, `body`, `model`",
     "extra | unknown field `extra`, expected one of `name`, `aliases`, `description`, `pads`, "
     "`graphics`, `courtyard`, `pin1`, `keepouts`, `attributes`, `body`, `model` at line 1 column "
     "8"},
    {R"({"name":"SOT-23","description":"x","pads":[],"courtyard":[],"pads":[]})",
     "ok "
     "{\"name\":\"SOT-23\",\"description\":\"x\",\"pads\":[],\"courtyard\":[],\"attributes\":{"
     "\"mount\":\"unspecified\",\"excludeFromBom\":false,\"excludeFromPosition\":false}}",
     ". | duplicate field `pads` at line 1 column 66", "duplicate field `pads`"},
    {R"({"name":"SOT-23","description":"x","pads":[],"courtyard":[],"pin1":[1]})",
     "pin1 | invalid length 1, expected an array of length 2",
     "pin1 | invalid length 1, expected an array of length 2 at line 1 column 69"},
    {R"({"name":"SOT-23","description":"x","pads":[],"courtyard":[],"pin1":[1,2,3]})",
     "pin1 | invalid length 3, expected fewer elements in array",
     "pin1 | trailing characters at line 1 column 73",
     "invalid length 3, expected 2 elements in sequence"},
    {R"({"name":"X","description":"","pads":[{"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1.2,0.8],"layers":["F.Cu","F.Paste","F.Mask"]},{"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1.2,0.8],"layers":["F.Cu","F.Paste","F.Mask"]},{"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1.2,0.8],"layers":["F.Cu","F.Paste","F.Mask"]},{"number":"4","type":"smd","shape":"rect","at":[0,0],"size":[1,1],"layers":[7]}],"courtyard":[]})",
     "pads[3].layers[0] | invalid type: integer `7`, expected string or map",
     "pads[3].layers[0] | expected value at line 1 column 438"},
    {R"({"name":"X","description":"","pads":[],"courtyard":[[0,0],[1]]})",
     "courtyard[1] | invalid length 1, expected an array of length 2",
     "courtyard[1] | invalid length 1, expected an array of length 2 at line 1 column 60"},
    {R"({"model":{"kicad":"Package_SO:SOIC-8_3.9x4.9mm_P1.27mm","scale":[1,1,2]},"body":{"family":"gull-wing","size":[4.9,3.9,1.5],"offset":[0,0.5],"standoff":0.1,"leads":{"pitch":1.27,"span":6,"width":0.42,"length":1.05,"count":8},"color":"#202020"},"attributes":{"mount":"smd","excludeFromBom":true},"keepouts":[{"layers":["*.Cu"],"polygon":[[0,0],[1,0],[1,1]],"noVias":true}],"pin1":[-2,1],"courtyard":[[-3,-3],[3,-3],[3,3]],"graphics":[{"kind":"text","layer":"F.Fab","text":"${REFERENCE}","at":[0,0],"size":1,"thickness":0.15,"rotation":90},{"kind":"circle","layer":"F.Silkscreen","center":[0,0],"radius":1,"width":0.12}],"pads":[],"description":"d","aliases":["SO-8"],"name":"SOIC-8"})",
     "ok "
     "{\"name\":\"SOIC-8\",\"aliases\":[\"SO-8\"],\"description\":\"d\",\"pads\":[],\"graphics\":[{"
     "\"kind\":\"text\",\"layer\":\"F.Fab\",\"text\":\"${REFERENCE}\",\"at\":[0.0,0.0],\"size\":1."
     "0,\"thickness\":0.15,\"rotation\":90.0},{\"kind\":\"circle\",\"layer\":\"F.Silkscreen\","
     "\"center\":[0.0,0.0],\"radius\":1.0,\"width\":0.12,\"fill\":false}],\"courtyard\":[[-3.0,-3."
     "0],[3.0,-3.0],[3.0,3.0]],\"pin1\":[-2.0,1.0],\"keepouts\":[{\"layers\":[\"*.Cu\"],"
     "\"polygon\":[[0.0,0.0],[1.0,0.0],[1.0,1.0]],\"noTracks\":false,\"noVias\":true,\"noPads\":"
     "false,\"noCopperPour\":false,\"noFootprints\":false}],\"attributes\":{\"mount\":\"smd\","
     "\"excludeFromBom\":true,\"excludeFromPosition\":false},\"body\":{\"family\":\"gull-wing\","
     "\"size\":[4.9,3.9,1.5],\"offset\":[0.0,0.5],\"standoff\":0.1,\"leads\":{\"pitch\":1.27,"
     "\"span\":6.0,\"width\":0.42,\"length\":1.05,\"count\":8},\"color\":\"#202020\"},\"model\":{"
     "\"kicad\":\"Package_SO:SOIC-8_3.9x4.9mm_P1.27mm\",\"scale\":[1.0,1.0,2.0]}}"},
    {R"([])", ". | invalid length 0, expected struct Footprint with 11 elements",
     ". | invalid length 0, expected struct Footprint with 11 elements at line 1 column 1"},
    {R"(["X"])", ". | invalid length 2, expected struct Footprint with 11 elements",
     ". | invalid length 2, expected struct Footprint with 11 elements at line 1 column 4"},
    {R"(["SOT-23",[],"x",[]])", ". | invalid length 5, expected struct Footprint with 11 elements",
     ". | invalid length 5, expected struct Footprint with 11 elements at line 1 column 19"},
    {R"(["SOT-23",[],"x",[],[]])",
     ". | invalid length 5, expected struct Footprint with 11 elements",
     ". | invalid length 5, expected struct Footprint with 11 elements at line 1 column 22"},
    {R"(["SOT-23",[],"x",[],[],[[0,0],[1,0],[1,1]]])",
     "ok "
     "{\"name\":\"SOT-23\",\"description\":\"x\",\"pads\":[],\"courtyard\":[[0.0,0.0],[1.0,0.0],[1."
     "0,1.0]],\"attributes\":{\"mount\":\"unspecified\",\"excludeFromBom\":false,"
     "\"excludeFromPosition\":false}}"},
    {R"(["X",[],"x",[],[],[],null,[],{},null,null,1])",
     ". | invalid length 12, expected fewer elements in array",
     ". | trailing characters at line 1 column 43",
     "invalid length 12, expected 11 elements in sequence"},
    {R"("X")", ". | invalid type: string \"X\", expected struct Footprint",
     ". | invalid type: string \"X\", expected struct Footprint at line 1 column 3"},
};

TEST(FootprintRecords, Footprint) {
  testing::check_routes<Footprint>(FOOTPRINT_CASES);
}

// A bad number inside a point or triple: a parsed value names the key or element
// that holds the point, JSON text goes on to the member's index.
const RouteCase POINT_MEMBER_CASES[] = {
    {R"({"name":"X","description":"","pads":[],"courtyard":[[0,0],[1,true]]})",
     "courtyard[1] | invalid type: boolean `true`, expected f64",
     "courtyard[1][1] | invalid type: boolean `true`, expected f64 at line 1 column 65"},
    {R"({"name":"X","description":"","pads":[],"courtyard":[],"pin1":[1,null]})",
     "pin1 | invalid type: null, expected f64",
     "pin1[1] | invalid type: null, expected f64 at line 1 column 68"},
    {R"({"name":"X","description":"","pads":[],"courtyard":[],"model":{"scale":[1,1,"2"]}})",
     "model.scale | invalid type: string \"2\", expected f64",
     "model.scale[2] | invalid type: string \"2\", expected f64 at line 1 column 79"},
    {R"({"name":"X","description":"","pads":[{"number":"1","type":"smd","shape":"rect","at":[0,"x"],"size":[1,1],"layers":[]}],"courtyard":[]})",
     "pads[0].at | invalid type: string \"x\", expected f64",
     "pads[0].at[1] | invalid type: string \"x\", expected f64 at line 1 column 90"},
    {R"({"name":"X","description":"","pads":[{"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1,1],"layers":[]},{"number":"2","type":"smd","shape":"rect","at":[2,0],"size":[1,1],"layers":[]},{"number":"3","type":"tht","shape":"oval","at":[4,0],"size":[1,2],"drill":{"slot":[0.5,false]},"layers":[]}],"courtyard":[]})",
     "pads[2].drill.slot | invalid type: boolean `false`, expected f64",
     "pads[2].drill.slot[1] | invalid type: boolean `false`, expected f64 at line 1 column 287"},
    // The length and kind of the point itself are the point's own on both routes.
    {R"({"name":"X","description":"","pads":[],"courtyard":[[0,0],[1]]})",
     "courtyard[1] | invalid length 1, expected an array of length 2",
     "courtyard[1] | invalid length 1, expected an array of length 2 at line 1 column 60"},
    {R"({"name":"X","description":"","pads":[],"courtyard":[],"model":{"scale":{"x":1}}})",
     "model.scale | invalid type: map, expected an array of length 3",
     "model.scale | invalid type: map, expected an array of length 3 at line 1 column 71"},
};

TEST(FootprintRecords, PointMembersOnEachRoute) {
  testing::check_routes<Footprint>(POINT_MEMBER_CASES);
  // The library's own entry for a footprint read from a parsed value.
  for (const RouteCase& c : POINT_MEMBER_CASES) {
    auto fp = kv_json::from_value_with_path<Footprint>(*kv_json::parse_json_value(c.json));
    ASSERT_FALSE(fp) << c.json;
    EXPECT_EQ(kv_json::error_path_text(fp.error().path) + " | " + fp.error().error.text(), c.value);
  }
}

const RouteCase GRAPHIC_CASES[] = {
    {R"({"kind":"line","layer":"F.SilkS","start":[0,0],"end":[1,0],"width":0.12})",
     "ok "
     "{\"kind\":\"line\",\"layer\":\"F.Silkscreen\",\"start\":[0.0,0.0],\"end\":[1.0,0.0],"
     "\"width\":0.12}"},
    {R"({"layer":"F.SilkS","start":[0,0],"end":[1,0],"width":0.12,"kind":"line"})",
     "ok "
     "{\"kind\":\"line\",\"layer\":\"F.Silkscreen\",\"start\":[0.0,0.0],\"end\":[1.0,0.0],"
     "\"width\":0.12}"},
    {R"({"kind":"arc","layer":"F.Fab","start":[0,0],"mid":[1,1],"end":[2,0],"width":1})",
     "ok "
     "{\"kind\":\"arc\",\"layer\":\"F.Fab\",\"start\":[0.0,0.0],\"mid\":[1.0,1.0],\"end\":[2.0,0.0]"
     ",\"width\":1.0}"},
    {R"({"kind":"rect","layer":"F.Fab","start":[0,0],"end":[2,1],"width":0.1})",
     "ok "
     "{\"kind\":\"rect\",\"layer\":\"F.Fab\",\"start\":[0.0,0.0],\"end\":[2.0,1.0],\"width\":0.1,"
     "\"fill\":false}"},
    {R"({"kind":"polygon","layer":"F.Fab","points":[],"width":0.1,"fill":true})",
     "ok {\"kind\":\"polygon\",\"layer\":\"F.Fab\",\"points\":[],\"width\":0.1,\"fill\":true}"},
    {R"({"kind":"text","layer":"F.Fab","text":"a","at":[0,0],"size":1,"thickness":0.15,"rotation":0})",
     "ok "
     "{\"kind\":\"text\",\"layer\":\"F.Fab\",\"text\":\"a\",\"at\":[0.0,0.0],\"size\":1.0,"
     "\"thickness\":0.15}"},
    {R"({"kind":"line","kind":"line","layer":"F.Fab","start":[0,0],"end":[1,0],"width":0.1})",
     "ok "
     "{\"kind\":\"line\",\"layer\":\"F.Fab\",\"start\":[0.0,0.0],\"end\":[1.0,0.0],\"width\":0.1}",
     ". | duplicate field `kind` at line 1 column 21", "duplicate field `kind`"},
    {R"({"width":"thin","kind":"line","kind":"arc"})",
     ". | invalid type: string \"thin\", expected f64",
     ". | duplicate field `kind` at line 1 column 36", "duplicate field `kind`"},
    {R"({"Kind":"line","layer":"F.Fab"})", ". | missing field `kind`",
     ". | missing field `kind` at line 1 column 30"},
    {R"([])", ". | missing field `kind`", ". | missing field `kind` at line 1 column 1"},
    {R"({"kind":"Line"})",
     "kind | unknown variant `Line`, expected one of `line`, `arc`, `circle`, `rect`, `polygon`, "
     "`text`",
     "kind | unknown variant `Line`, expected one of `line`, `arc`, `circle`, `rect`, `polygon`, "
     "`text` at line 1 column 14"},
    {R"({"kind":2})", "kind | invalid type: integer `2`, expected variant identifier",
     "kind | invalid type: integer `2`, expected variant identifier at line 1 column 9",
     "missing field `layer`"},
    {R"({"kind":6})", "kind | invalid type: integer `6`, expected variant identifier",
     "kind | invalid type: integer `6`, expected variant identifier at line 1 column 9",
     "invalid value: integer `6`, expected variant index 0 <= i < 6"},
    {R"({"kind":"line","layer":"F.Fab","start":[0,0],"end":[1,0],"width":0.1,"fill":false})",
     ". | unknown field `fill`, expected one of `layer`, `start`, `end`, `width`",
     ". | unknown field `fill`, expected one of `layer`, `start`, `end`, `width` at line 1 column "
     "82"},
    {R"({"kind":"line","layer":"F.Fab","layer":"F.Cu","start":[0,0],"end":[1,0],"width":0.1})",
     "ok "
     "{\"kind\":\"line\",\"layer\":\"F.Cu\",\"start\":[0.0,0.0],\"end\":[1.0,0.0],\"width\":0.1}",
     ". | duplicate field `layer` at line 1 column 84", "duplicate field `layer`"},
    {R"({"kind":"line","layer":"F.Fab","end":[1,0]})", ". | missing field `start`",
     ". | missing field `start` at line 1 column 43"},
    {R"(["rect","F.Fab",[0,0],[2,1],0.1])",
     "ok "
     "{\"kind\":\"rect\",\"layer\":\"F.Fab\",\"start\":[0.0,0.0],\"end\":[2.0,1.0],\"width\":0.1,"
     "\"fill\":false}"},
    {R"(["rect","F.Fab",[0,0],[2,1]])",
     ". | invalid length 3, expected struct variant Graphic::Rect with 5 elements",
     ". | invalid length 3, expected struct variant Graphic::Rect with 5 elements at line 1 column "
     "28"},
    {R"(["line","F.Fab",[0,0],[2,1],0.1,true])",
     ". | invalid length 5, expected 4 elements in sequence",
     ". | invalid length 5, expected 4 elements in sequence at line 1 column 37"},
    {R"("line")", ". | invalid type: string \"line\", expected internally tagged enum Graphic",
     ". | invalid type: string \"line\", expected internally tagged enum Graphic at line 1 column "
     "6"},
    {R"(null)", ". | invalid type: null, expected internally tagged enum Graphic",
     ". | invalid type: null, expected internally tagged enum Graphic at line 1 column 4"},
};

TEST(FootprintRecords, Graphic) {
  testing::check_routes<Graphic>(GRAPHIC_CASES);
}

const RouteCase SMALL_RECORD_CASES[] = {
    {R"({"keepouts":[{"layers":["F.CrtYd"],"polygon":[]}]})",
     "ok "
     "{\"keepouts\":[{\"layers\":[\"F.Courtyard\"],\"polygon\":[],\"noTracks\":false,\"noVias\":"
     "false,\"noPads\":false,\"noCopperPour\":false,\"noFootprints\":false}]}"},
    {R"({"keepouts":[[["F.Cu"],[[0,0],[1,0],[1,1]],true]]})",
     "ok "
     "{\"keepouts\":[{\"layers\":[\"F.Cu\"],\"polygon\":[[0.0,0.0],[1.0,0.0],[1.0,1.0]],"
     "\"noTracks\":true,\"noVias\":false,\"noPads\":false,\"noCopperPour\":false,\"noFootprints\":"
     "false}]}"},
    {R"({"keepouts":[{"layers":[],"polygon":[],"noVias":null}]})",
     "keepouts[0].noVias | invalid type: null, expected a boolean",
     "keepouts[0].noVias | invalid type: null, expected a boolean at line 1 column 52"},
    {R"({"keepouts":[{"layers":[],"polygon":[],"notracks":true}]})",
     "keepouts[0].notracks | unknown field `notracks`, expected one of `layers`, `polygon`, "
     "`noTracks`, `noVias`, `noPads`, `noCopperPour`, `noFootprints`",
     "keepouts[0].notracks | unknown field `notracks`, expected one of `layers`, `polygon`, "
     "`noTracks`, `noVias`, `noPads`, `noCopperPour`, `noFootprints` at line 1 column 49"},
    {R"({"keepouts":[[["F.Cu"]]]})",
     "keepouts[0] | invalid length 1, expected struct Keepout with 7 elements",
     "keepouts[0] | invalid length 1, expected struct Keepout with 7 elements at line 1 column 22"},
    {R"({"model":{}})", "ok {\"model\":{}}"},
    {R"({"model":[]})", "ok {\"model\":{}}"},
    {R"({"model":{"path":null,"offset":[0,-0.0,0],"rotate":[0,0,0],"scale":[1,1,1]}})",
     "ok {\"model\":{}}"},
    {R"({"model":{"path":"a","kicad":"b","offset":[0,0,1],"rotate":[0,0,180],"scale":[2,2,2]}})",
     "ok "
     "{\"model\":{\"path\":\"a\",\"kicad\":\"b\",\"offset\":[0.0,0.0,1.0],\"rotate\":[0.0,0.0,180."
     "0],\"scale\":[2.0,2.0,2.0]}}"},
    {R"({"model":{"scale":null}})",
     "model.scale | invalid type: null, expected an array of length 3",
     "model.scale | invalid type: null, expected an array of length 3 at line 1 column 22"},
    {R"({"model":[null,null,[0,0,0],[0,0,0],[1,1,1],1]})",
     "model | invalid length 6, expected fewer elements in array",
     "model | trailing characters at line 1 column 45",
     "invalid length 6, expected 5 elements in sequence"},
    {R"({"body":{"family":"chip","size":[1.0,0.5,0.35]}})",
     "ok {\"body\":{\"family\":\"chip\",\"size\":[1.0,0.5,0.35]}}"},
    {R"({"body":{"family":{"none":null},"size":[1,1,1],"offset":[-0.0,0],"standoff":-0.0,"leads":null,"color":null}})",
     "ok {\"body\":{\"family\":\"none\",\"size\":[1.0,1.0,1.0]}}"},
    {R"({"body":["chip",[2,1.25,0.6]]})",
     "ok {\"body\":{\"family\":\"chip\",\"size\":[2.0,1.25,0.6]}}"},
    {R"({"body":["chip"]})", "body | invalid length 1, expected struct Body with 6 elements",
     "body | invalid length 1, expected struct Body with 6 elements at line 1 column 15"},
    {R"({"body":{"size":[1,1,1]}})", "body | missing field `family`",
     "body | missing field `family` at line 1 column 23"},
    {R"({"body":{}})", "body | missing field `family`",
     "body | missing field `family` at line 1 column 9"},
    {R"({"body":{"family":"chip"}})", "body | missing field `size`",
     "body | missing field `size` at line 1 column 24"},
    {R"({"body":{"family":"Chip","size":[1,1,1]}})",
     "body.family | unknown variant `Chip`, expected one of `chip`, `melf`, `molded-body`, "
     "`gull-wing`, `no-lead`, `dpak`, `crystal-smd`, `crystal-hc49`, `electrolytic`, "
     "`power-inductor`, `tactile-switch`, `pin-header`, `pin-socket`, `shrouded`, "
     "`screw-terminal`, `usb-c`, `usb-micro-b`, `usb-a`, `barrel-jack`, `modular-jack`, "
     "`rotary-encoder`, `card-socket`, `coaxial`, `d-sub`, `none`",
     "body.family | unknown variant `Chip`, expected one of `chip`, `melf`, `molded-body`, "
     "`gull-wing`, `no-lead`, `dpak`, `crystal-smd`, `crystal-hc49`, `electrolytic`, "
     "`power-inductor`, `tactile-switch`, `pin-header`, `pin-socket`, `shrouded`, "
     "`screw-terminal`, `usb-c`, `usb-micro-b`, `usb-a`, `barrel-jack`, `modular-jack`, "
     "`rotary-encoder`, `card-socket`, `coaxial`, `d-sub`, `none` at line 1 column 24"},
    {R"({"body":{"family":"chip","size":[1,1]}})",
     "body.size | invalid length 2, expected an array of length 3",
     "body.size | invalid length 2, expected an array of length 3 at line 1 column 36"},
    {R"({"body":{"family":"chip","size":[1,1,1,0]}})",
     "body.size | invalid length 4, expected fewer elements in array",
     "body.size | trailing characters at line 1 column 40",
     "invalid length 4, expected 3 elements in sequence"},
    {R"({"body":{"family":"chip","size":[1,1,1],"standoff":null}})",
     "body.standoff | invalid type: null, expected f64",
     "body.standoff | invalid type: null, expected f64 at line 1 column 55"},
    {R"({"body":{"family":"chip","size":[1,1,1],"offset":null}})",
     "body.offset | invalid type: null, expected an array of length 2",
     "body.offset | invalid type: null, expected an array of length 2 at line 1 column 53"},
    {R"({"body":{"family":"chip","size":[1,1,1],"color":255}})",
     "body.color | invalid type: integer `255`, expected a string",
     "body.color | invalid type: integer `255`, expected a string at line 1 column 51"},
    {R"({"body":{"family":"chip","size":[1,1,1],"colour":"red"}})",
     "body.colour | unknown field `colour`, expected one of `family`, `size`, `offset`, "
     "`standoff`, `leads`, `color`",
     "body.colour | unknown field `colour`, expected one of `family`, `size`, `offset`, "
     "`standoff`, `leads`, `color` at line 1 column 48"},
    {R"({"body":{"family":"chip","size":[1,1,1],"leads":[1.27,6.0,0.42,1.05,8]}})",
     "ok "
     "{\"body\":{\"family\":\"chip\",\"size\":[1.0,1.0,1.0],\"leads\":{\"pitch\":1.27,\"span\":6.0,"
     "\"width\":0.42,\"length\":1.05,\"count\":8}}}"},
    {R"({"body":{"family":"chip","size":[1,1,1],"leads":[1.27,6.0,0.42,1.05]}})",
     "body.leads | invalid length 4, expected struct Leads with 5 elements",
     "body.leads | invalid length 4, expected struct Leads with 5 elements at line 1 column 67"},
    {R"({"body":{"family":"chip","size":[1,1,1],"leads":{"pitch":1.27}}})",
     "body.leads | missing field `span`", "body.leads | missing field `span` at line 1 column 61"},
    {R"({"body":{"family":"chip","size":[1,1,1],"leads":{"pitch":1,"span":6,"width":0.4,"length":1,"count":8.0}}})",
     "body.leads.count | invalid type: floating point `8.0`, expected u32",
     "body.leads.count | invalid type: floating point `8.0`, expected u32 at line 1 column 102"},
    {R"({"body":{"family":"chip","size":[1,1,1],"leads":{"pitch":1,"span":6,"width":0.4,"length":1,"count":-1}}})",
     "body.leads.count | invalid value: integer `-1`, expected u32",
     "body.leads.count | invalid value: integer `-1`, expected u32 at line 1 column 101"},
    {R"({"body":{"family":"chip","size":[1,1,1],"leads":{"pitch":1,"span":6,"width":0.4,"length":1,"count":4294967296}}})",
     "body.leads.count | invalid value: integer `4294967296`, expected u32",
     "body.leads.count | invalid value: integer `4294967296`, expected u32 at line 1 column 109"},
    {R"({"body":{"family":"chip","size":[1,1,1],"leads":{"Pitch":1}}})",
     "body.leads.Pitch | unknown field `Pitch`, expected one of `pitch`, `span`, `width`, "
     "`length`, `count`",
     "body.leads.Pitch | unknown field `Pitch`, expected one of `pitch`, `span`, `width`, "
     "`length`, `count` at line 1 column 56"},
    {R"({"drill":{}})", "ok {\"drill\":{}}"},
    {R"({"drill":{"diameter":0.8,"slot":[0.8,1.6]}})",
     "ok {\"drill\":{\"diameter\":0.8,\"slot\":[0.8,1.6]}}"},
    {R"({"thermal":{}})", "thermal | missing field `gap`",
     "thermal | missing field `gap` at line 1 column 12"},
    {R"({"thermal":[0.5]})",
     "thermal | invalid length 1, expected struct ThermalRelief with 3 elements",
     "thermal | invalid length 1, expected struct ThermalRelief with 3 elements at line 1 column "
     "15"},
    {R"({"thermal":[0.5,0.4]})", "ok {\"thermal\":{\"gap\":0.5,\"spokeWidth\":0.4}}"},
    {R"({"attributes":[null]})", "attributes[0] | invalid type: null, expected string or map",
     "attributes[0] | expected value at line 1 column 16"},
    {R"({"attributes":{"excludeFromBom":1}})",
     "attributes.excludeFromBom | invalid type: integer `1`, expected a boolean",
     "attributes.excludeFromBom | invalid type: integer `1`, expected a boolean at line 1 column "
     "33"},
    {R"({"attributes":["smd",false,false,true]})",
     "attributes | invalid length 4, expected fewer elements in array",
     "attributes | trailing characters at line 1 column 34",
     "invalid length 4, expected 3 elements in sequence"},
};

// The small records, each under a key of its own, so that paths show.
struct Holder {
  std::vector<Keepout> keepouts;
  std::optional<Model3d> model;
  std::optional<Body> body;
  std::optional<Drill> drill;
  std::optional<ThermalRelief> thermal;
  std::optional<Attributes> attributes;
};
constexpr kv_json::FieldInfo HOLDER_FIELDS[] = {
    kv_json::dflt<&Holder::keepouts>("keepouts").skip_empty(),
    kv_json::opt<&Holder::model>("model"),
    kv_json::opt<&Holder::body>("body"),
    kv_json::opt<&Holder::drill>("drill"),
    kv_json::opt<&Holder::thermal>("thermal"),
    kv_json::opt<&Holder::attributes>("attributes")};
constexpr kv_json::RecordInfo HOLDER{"struct Holder", HOLDER_FIELDS};
constexpr const kv_json::RecordInfo& json_record(kv_json::Tag<Holder>) {
  return HOLDER;
}

TEST(FootprintRecords, SmallRecords) {
  testing::check_routes<Holder>(SMALL_RECORD_CASES);
}

const RouteCase PATTERN_PAD_CASES[] = {
    {R"({"at":[0,0],"size":[1,1]})",
     "ok "
     "{\"number\":\"\",\"at\":[0.0,0.0],\"size\":[1.0,1.0],\"kind\":\"smd\",\"rotation\":0.0,"
     "\"mechanical\":false}"},
    {R"({"at":[0,0],"size":[1,1],"exposed":false,"pasteWindows":[],"shape":null})",
     "ok "
     "{\"number\":\"\",\"at\":[0.0,0.0],\"size\":[1.0,1.0],\"kind\":\"smd\",\"rotation\":0.0,"
     "\"mechanical\":false}"},
    {R"({"number":"EP","at":[0,0],"size":[3,3],"shape":"chamferedRect","kind":"tht","drill":0.3,"slot":[0.3,0.6],"rotation":90,"pasteCoverage":0.5,"pasteGap":0.2,"pasteInset":0.1,"pasteWindows":[{"at":[0,0],"size":[1,1]},[[1,0],[1,1]]],"mechanical":true,"exposed":true,"inner":0.5})",
     "ok "
     "{\"number\":\"EP\",\"at\":[0.0,0.0],\"size\":[3.0,3.0],\"shape\":\"chamferedRect\",\"kind\":"
     "\"tht\",\"drill\":0.3,\"slot\":[0.3,0.6],\"rotation\":90.0,\"pasteCoverage\":0.5,"
     "\"pasteGap\":0.2,\"pasteInset\":0.1,\"pasteWindows\":[{\"at\":[0.0,0.0],\"size\":[1.0,1.0]},{"
     "\"at\":[1.0,0.0],\"size\":[1.0,1.0]}],\"mechanical\":true,\"exposed\":true,\"inner\":0.5}"},
    {R"({"number":"1","size":[1,1]})", ". | missing field `at`",
     ". | missing field `at` at line 1 column 26"},
    {R"({"number":1,"at":[0,0],"size":[1,1]})",
     "number | invalid type: integer `1`, expected a string",
     "number | invalid type: integer `1`, expected a string at line 1 column 11"},
    {R"({"at":[0,0],"size":[1,1],"kind":"pth"})",
     "kind | unknown variant `pth`, expected one of `smd`, `tht`, `npth`",
     "kind | unknown variant `pth`, expected one of `smd`, `tht`, `npth` at line 1 column 37"},
    {R"({"at":[0,0],"size":[1,1],"rotation":null})", "rotation | invalid type: null, expected f64",
     "rotation | invalid type: null, expected f64 at line 1 column 40"},
    {R"({"at":[0,0],"size":[1,1],"mechanical":"yes"})",
     "mechanical | invalid type: string \"yes\", expected a boolean",
     "mechanical | invalid type: string \"yes\", expected a boolean at line 1 column 43"},
    {R"({"at":[0,0],"size":[1,1],"Drill":1})",
     "Drill | unknown field `Drill`, expected one of `number`, `at`, `size`, `shape`, `kind`, "
     "`drill`, `slot`, `rotation`, `pasteCoverage`, `pasteGap`, `pasteInset`, `pasteWindows`, "
     "`mechanical`, `exposed`, `inner`",
     "Drill | unknown field `Drill`, expected one of `number`, `at`, `size`, `shape`, `kind`, "
     "`drill`, `slot`, `rotation`, `pasteCoverage`, `pasteGap`, `pasteInset`, `pasteWindows`, "
     "`mechanical`, `exposed`, `inner` at line 1 column 32"},
    {R"({"at":[0,0],"size":[1,1],"pasteWindows":[{"at":[0,0]}]})",
     "pasteWindows[0] | missing field `size`",
     "pasteWindows[0] | missing field `size` at line 1 column 52"},
    {R"({"at":[0,0],"size":[1,1],"pasteWindows":[[[0,0]]]})",
     "pasteWindows[0] | invalid length 1, expected struct PasteWindow with 2 elements",
     "pasteWindows[0] | invalid length 1, expected struct PasteWindow with 2 elements at line 1 "
     "column 47"},
    {R"([])", ". | invalid length 1, expected struct PatternPad with 15 elements",
     ". | invalid length 1, expected struct PatternPad with 15 elements at line 1 column 1"},
    {R"(["1"])", ". | invalid length 1, expected struct PatternPad with 15 elements",
     ". | invalid length 1, expected struct PatternPad with 15 elements at line 1 column 4"},
    {R"(["1",[0,0]])", ". | invalid length 2, expected struct PatternPad with 15 elements",
     ". | invalid length 2, expected struct PatternPad with 15 elements at line 1 column 10"},
    {R"(["1",[0,0],[1,1]])",
     "ok "
     "{\"number\":\"1\",\"at\":[0.0,0.0],\"size\":[1.0,1.0],\"kind\":\"smd\",\"rotation\":0.0,"
     "\"mechanical\":false}"},
};

TEST(FootprintRecords, PatternPad) {
  testing::check_routes<PatternPad>(PATTERN_PAD_CASES);
}

const RouteCase LAND_PATTERN_CASES[] = {
    {R"({"name":"X","source":"datasheet","pads":[],"bodyFamily":"none","body":[1,2,0.5]})",
     "ok "
     "{\"name\":\"X\",\"aliases\":[],\"source\":\"datasheet\",\"pads\":[],\"bodyFamily\":\"none\","
     "\"body\":[1.0,2.0,0.5],\"bodyOffset\":[0.0,0.0],\"pin1\":\"left\",\"keepouts\":[],"
     "\"keepInside\":[],\"density\":\"nominal\"}"},
    {R"({"name":"X","source":"datasheet","pads":[],"bodyFamily":"none","body":[1,2,0.5],"density":"B","outline":"rect","mount":null})",
     "ok "
     "{\"name\":\"X\",\"aliases\":[],\"source\":\"datasheet\",\"pads\":[],\"bodyFamily\":\"none\","
     "\"body\":[1.0,2.0,0.5],\"bodyOffset\":[0.0,0.0],\"pin1\":\"left\",\"keepouts\":[],"
     "\"keepInside\":[],\"density\":\"nominal\"}"},
    {R"({"name":"X","source":"datasheet","pads":[],"bodyFamily":"none","body":[1,2,0.5],"outline":"d-shape","mount":"smd","courtyard":1,"pin1":"none","density":"A"})",
     "ok "
     "{\"name\":\"X\",\"aliases\":[],\"source\":\"datasheet\",\"pads\":[],\"bodyFamily\":\"none\","
     "\"body\":[1.0,2.0,0.5],\"bodyOffset\":[0.0,0.0],\"outline\":\"d-shape\",\"mount\":\"smd\","
     "\"pin1\":\"none\",\"keepouts\":[],\"keepInside\":[],\"courtyard\":1.0,\"density\":\"most\"}"},
    {R"({"name":"X","pads":[],"bodyFamily":"none","body":[1,2,0.5]})", ". | missing field `source`",
     ". | missing field `source` at line 1 column 58"},
    {R"({"pads":[],"bodyFamily":"none","body":[1,2,0.5]})", ". | missing field `name`",
     ". | missing field `name` at line 1 column 47"},
    {R"({"name":"X","source":"datasheet","pads":[],"bodyFamily":"none","body":[1,2,0.5],"pin1":null})",
     "pin1 | invalid type: null, expected string or map",
     "pin1 | expected value at line 1 column 88"},
    {R"({"name":"X","source":"datasheet","pads":[],"bodyFamily":"none","body":[1,2,0.5],"density":"b"})",
     "density | unknown variant `b`, expected one of `A`, `most`, `B`, `nominal`, `C`, `least`",
     "density | unknown variant `b`, expected one of `A`, `most`, `B`, `nominal`, `C`, `least` at "
     "line 1 column 93"},
    {R"({"name":"X","source":"d","pads":[],"bodyFamily":"none","body":[1,2]})",
     "body | invalid length 2, expected an array of length 3",
     "body | invalid length 2, expected an array of length 3 at line 1 column 66"},
    {R"({"name":"X","source":"datasheet","pads":[],"bodyFamily":"none","body":[1,2,0.5],"courtyard":true})",
     "courtyard | invalid type: boolean `true`, expected f64",
     "courtyard | invalid type: boolean `true`, expected f64 at line 1 column 96"},
    {R"({"name":"X","source":"datasheet","pads":[],"bodyFamily":"none","body":[1,2,0.5],"keepouts":[{"from":[0,0],"to":[2,3],"smd":true}]})",
     "keepouts[0].smd | unknown field `smd`, expected one of `from`, `to`, `noFootprints`",
     "keepouts[0].smd | unknown field `smd`, expected one of `from`, `to`, `noFootprints` at line "
     "1 column 122"},
    {R"({"name":"X","source":"datasheet","pads":[],"bodyFamily":"none","body":[1,2,0.5],"keepouts":[{"from":[0,0]}]})",
     "keepouts[0] | missing field `to`", "keepouts[0] | missing field `to` at line 1 column 105"},
    {R"({"name":"X","source":"datasheet","pads":[],"bodyFamily":"none","body":[1,2,0.5],"keepouts":[{"from":[0,0],"to":[2,3],"noFootprints":"true"}]})",
     "keepouts[0].noFootprints | invalid type: string \"true\", expected a boolean",
     "keepouts[0].noFootprints | invalid type: string \"true\", expected a boolean at line 1 "
     "column 138"},
    {R"({"name":"X","source":"datasheet","pads":[],"bodyFamily":"none","body":[1,2,0.5],"keepouts":[{"from":[0,0],"to":[2,3],"noTracks":true}]})",
     "keepouts[0].noTracks | unknown field `noTracks`, expected one of `from`, `to`, "
     "`noFootprints`",
     "keepouts[0].noTracks | unknown field `noTracks`, expected one of `from`, `to`, "
     "`noFootprints` at line 1 column 127"},
    {R"({"name":"X","source":"datasheet","pads":[],"bodyFamily":"none","body":[1,2,0.5],"name":5})",
     "name | invalid type: integer `5`, expected a string",
     ". | duplicate field `name` at line 1 column 86", "duplicate field `name`"},
    {R"(["X",[],"datasheet",[],"chip",[1,1,1]])",
     "ok "
     "{\"name\":\"X\",\"aliases\":[],\"source\":\"datasheet\",\"pads\":[],\"bodyFamily\":\"chip\","
     "\"body\":[1.0,1.0,1.0],\"bodyOffset\":[0.0,0.0],\"pin1\":\"left\",\"keepouts\":[],"
     "\"keepInside\":[],\"density\":\"nominal\"}"},
    {R"(["X"])", ". | invalid length 2, expected struct LandPatternParams with 14 elements",
     ". | invalid length 2, expected struct LandPatternParams with 14 elements at line 1 column 4"},
    {R"(["X",[],"d",[],"chip",[1,1,1],[0,0],"rect",null,"left",[],[],null,"B",1])",
     ". | invalid length 15, expected fewer elements in array",
     ". | trailing characters at line 1 column 71",
     "invalid length 15, expected 14 elements in sequence"},
};

TEST(FootprintRecords, LandPattern) {
  testing::check_routes<LandPatternParams>(LAND_PATTERN_CASES);
}

TEST(FootprintRecords, PadNumbers) {
  Footprint fp;
  for (const char* n : {"2", "10", "1", "2", ""})
    fp.pads.push_back(Pad::smd(n, PadShape::rect, {0, 0}, {1, 1}));
  EXPECT_EQ(fp.pad_numbers(), (std::vector<std::string>{"1", "10", "2"}));
  EXPECT_TRUE(Footprint{}.pad_numbers().empty());
}

TEST(FootprintRecords, NanRotationIsWrittenAsNull) {
  Pad p = Pad::smd("1", PadShape::rect, {0, 0}, {1, 1});
  p.rotation = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(
      kv_json::to_json_text(p),
      R"({"number":"1","type":"smd","shape":"rect","at":[0.0,0.0],"size":[1.0,1.0],"rotation":null,"layers":["F.Cu","F.Mask","F.Paste"]})");
  EXPECT_NE(p, p);  // numbers compare exactly, so NaN never equals
}

}  // namespace
}  // namespace kv_library
