// The footprint generator record on every route: the envelope, each
// parameter record's keys, defaults and omissions, and the completion of the
// three input records; then the dispatch and the built-in model table.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/generator.hpp"
#include "route_harness.hpp"

namespace kv_library {
namespace {

using testing::RouteCase;

const RouteCase ENVELOPE_CASES[] = {
    {R"({"generator":"chip","params":{"size":"0603","kind":"resistor"}})",
     "ok "
     "{\"generator\":\"chip\",\"params\":{\"size\":\"0603\",\"kind\":\"resistor\",\"density\":"
     "\"nominal\"}}"},
    {R"({"params":{"size":"0603","kind":"resistor"},"generator":"chip"})",
     "ok "
     "{\"generator\":\"chip\",\"params\":{\"size\":\"0603\",\"kind\":\"resistor\",\"density\":"
     "\"nominal\"}}"},
    {R"({"generator":"chip","params":{"size":"0603","kind":"resistor","extra":1}})",
     "params.extra | unknown field `extra`, expected one of `size`, `kind`, `density`",
     "params.extra | unknown field `extra`, expected one of `size`, `kind`, `density` at line 1 "
     "column 69"},
    {R"({"params":{"size":"0603","kind":"resistor","extra":1},"generator":"chip"})",
     ". | unknown field `extra`, expected one of `size`, `kind`, `density`",
     ". | unknown field `extra`, expected one of `size`, `kind`, `density` at line 1 column 72"},
    {R"({"generator":"chip","params":{"size":603,"kind":"resistor"}})",
     "params.size | invalid type: integer `603`, expected a string",
     "params.size | invalid type: integer `603`, expected a string at line 1 column 40"},
    {R"({"params":{"size":603,"kind":"resistor"},"generator":"chip"})",
     ". | invalid type: integer `603`, expected a string",
     ". | invalid type: integer `603`, expected a string at line 1 column 59"},
    {R"({"note":1,"generator":"sot89","extra":[1,{"a":2}],"params":{},"more":null})",
     "ok {\"generator\":\"sot89\",\"params\":{\"density\":\"nominal\"}}"},
    {R"({"generator":"sot89"})", ". | missing field `params`",
     ". | missing field `params` at line 1 column 20"},
    {R"({"params":{}})", ". | missing field `generator`",
     ". | missing field `generator` at line 1 column 12"},
    {R"({})", ". | missing field `generator`", ". | missing field `generator` at line 1 column 1"},
    {R"({"note":1})", ". | missing field `generator`",
     ". | missing field `generator` at line 1 column 9"},
    {R"({"generator":"Chip","params":{}})",
     "generator | unknown variant `Chip`, expected one of `chip`, `sod`, `melf`, `molded-body`, "
     "`sot`, `sot223`, `sot89`, `dpak`, `small-outline`, `qfp`, `no-lead`, `bga`, `crystal-smd`, "
     "`crystal-hc49-smd`, `power-inductor`, `electrolytic`, `tactile-switch`, `pin-header`, `jst`, "
     "`screw-terminal`, `usb-c`, `usb-micro-b`, `usb-a`, `barrel-jack`, `rj45`, `rotary-encoder`, "
     "`micro-sd`, `sma`, `d-sub`, `mounting-hole`, `test-point`, `fiducial`, `tag-connect`, "
     "`solder-jumper`, `land-pattern`, `explicit`",
     "generator | unknown variant `Chip`, expected one of `chip`, `sod`, `melf`, `molded-body`, "
     "`sot`, `sot223`, `sot89`, `dpak`, `small-outline`, `qfp`, `no-lead`, `bga`, `crystal-smd`, "
     "`crystal-hc49-smd`, `power-inductor`, `electrolytic`, `tactile-switch`, `pin-header`, `jst`, "
     "`screw-terminal`, `usb-c`, `usb-micro-b`, `usb-a`, `barrel-jack`, `rj45`, `rotary-encoder`, "
     "`micro-sd`, `sma`, `d-sub`, `mounting-hole`, `test-point`, `fiducial`, `tag-connect`, "
     "`solder-jumper`, `land-pattern`, `explicit` at line 1 column 19"},
    {R"({"generator":"chip ","params":{}})",
     "generator | unknown variant `chip `, expected one of `chip`, `sod`, `melf`, `molded-body`, "
     "`sot`, `sot223`, `sot89`, `dpak`, `small-outline`, `qfp`, `no-lead`, `bga`, `crystal-smd`, "
     "`crystal-hc49-smd`, `power-inductor`, `electrolytic`, `tactile-switch`, `pin-header`, `jst`, "
     "`screw-terminal`, `usb-c`, `usb-micro-b`, `usb-a`, `barrel-jack`, `rj45`, `rotary-encoder`, "
     "`micro-sd`, `sma`, `d-sub`, `mounting-hole`, `test-point`, `fiducial`, `tag-connect`, "
     "`solder-jumper`, `land-pattern`, `explicit`",
     "generator | unknown variant `chip `, expected one of `chip`, `sod`, `melf`, `molded-body`, "
     "`sot`, `sot223`, `sot89`, `dpak`, `small-outline`, `qfp`, `no-lead`, `bga`, `crystal-smd`, "
     "`crystal-hc49-smd`, `power-inductor`, `electrolytic`, `tactile-switch`, `pin-header`, `jst`, "
     "`screw-terminal`, `usb-c`, `usb-micro-b`, `usb-a`, `barrel-jack`, `rj45`, `rotary-encoder`, "
     "`micro-sd`, `sma`, `d-sub`, `mounting-hole`, `test-point`, `fiducial`, `tag-connect`, "
     "`solder-jumper`, `land-pattern`, `explicit` at line 1 column 20"},
    {R"({"generator":"resistor","params":{}})",
     "generator | unknown variant `resistor`, expected one of `chip`, `sod`, `melf`, "
     "`molded-body`, `sot`, `sot223`, `sot89`, `dpak`, `small-outline`, `qfp`, `no-lead`, `bga`, "
     "`crystal-smd`, `crystal-hc49-smd`, `power-inductor`, `electrolytic`, `tactile-switch`, "
     "`pin-header`, `jst`, `screw-terminal`, `usb-c`, `usb-micro-b`, `usb-a`, `barrel-jack`, "
     "`rj45`, `rotary-encoder`, `micro-sd`, `sma`, `d-sub`, `mounting-hole`, `test-point`, "
     "`fiducial`, `tag-connect`, `solder-jumper`, `land-pattern`, `explicit`",
     "generator | unknown variant `resistor`, expected one of `chip`, `sod`, `melf`, "
     "`molded-body`, `sot`, `sot223`, `sot89`, `dpak`, `small-outline`, `qfp`, `no-lead`, `bga`, "
     "`crystal-smd`, `crystal-hc49-smd`, `power-inductor`, `electrolytic`, `tactile-switch`, "
     "`pin-header`, `jst`, `screw-terminal`, `usb-c`, `usb-micro-b`, `usb-a`, `barrel-jack`, "
     "`rj45`, `rotary-encoder`, `micro-sd`, `sma`, `d-sub`, `mounting-hole`, `test-point`, "
     "`fiducial`, `tag-connect`, `solder-jumper`, `land-pattern`, `explicit` at line 1 column 23"},
    {R"({"generator":"chip","params":null})",
     "params | invalid type: null, expected struct ChipParams",
     "params | invalid type: null, expected struct ChipParams at line 1 column 33"},
    {R"({"generator":"crystal-hc49-smd","params":null})",
     "params | invalid type: null, expected struct Hc49Spec",
     "params | invalid type: null, expected struct Hc49Spec at line 1 column 45"},
    {R"({"generator":"sot89","generator":"sot89","params":{"bad":1}})",
     "params.bad | unknown field `bad`, expected `density`",
     ". | duplicate field `generator` at line 1 column 32", "duplicate field `generator`"},
    {R"({"generator":"sot89","params":{},"params":{}})",
     "ok {\"generator\":\"sot89\",\"params\":{\"density\":\"nominal\"}}",
     ". | duplicate field `params` at line 1 column 41", "duplicate field `params`"},
    {R"({"params":{},"params":{},"generator":"sot89"})",
     "ok {\"generator\":\"sot89\",\"params\":{\"density\":\"nominal\"}}",
     ". | duplicate field `params` at line 1 column 21", "duplicate field `params`"},
    {R"(["chip",{"size":"0603","kind":"resistor"}])",
     "ok "
     "{\"generator\":\"chip\",\"params\":{\"size\":\"0603\",\"kind\":\"resistor\",\"density\":"
     "\"nominal\"}}"},
    {R"([])", ". | invalid length 0, expected adjacently tagged enum FootprintGenerator",
     ". | invalid length 0, expected adjacently tagged enum FootprintGenerator at line 1 column 1"},
    {R"(["chip"])", ". | invalid length 1, expected adjacently tagged enum FootprintGenerator",
     ". | invalid length 1, expected adjacently tagged enum FootprintGenerator at line 1 column 7"},
    {R"(["sot89",{},1])", ". | invalid length 3, expected fewer elements in array",
     ". | trailing characters at line 1 column 13",
     "invalid length 3, expected 2 elements in sequence"},
    {R"("chip")",
     ". | invalid type: string \"chip\", expected adjacently tagged enum FootprintGenerator",
     ". | invalid type: string \"chip\", expected adjacently tagged enum FootprintGenerator at "
     "line 1 column 6"},
    {R"({"generator":{"sot89":null},"params":{}})",
     "ok {\"generator\":\"sot89\",\"params\":{\"density\":\"nominal\"}}"},
    {R"({"generator":5,"params":{}})",
     "generator | invalid type: integer `5`, expected string or map",
     "generator | expected value at line 1 column 14"},
    {R"({"generator":"crystal-hc49-smd","params":{"package":"HC49-SD"}})",
     "ok "
     "{\"generator\":\"crystal-hc49-smd\",\"params\":{\"padSize\":[5.5,2.0],\"padPitch\":9.5,"
     "\"body\":[11.4,4.8,3.8]}}"},
    {R"({"generator":"crystal-hc49-smd","params":{"package":"HC-49SMD","padPitch":10}})",
     "ok "
     "{\"generator\":\"crystal-hc49-smd\",\"params\":{\"padSize\":[5.5,2.0],\"padPitch\":10.0,"
     "\"body\":[11.4,4.8,3.8]}}"},
    {R"({"generator":"crystal-hc49-smd","params":{"package":"hc49-sd"}})",
     "params | `hc49-sd` is not an HC-49 preset: use `HC49-SD`, or give `padSize`, `padPitch` and "
     "`body`.",
     "params | `hc49-sd` is not an HC-49 preset: use `HC49-SD`, or give `padSize`, `padPitch` and "
     "`body`. at line 1 column 62"},
    {R"({"generator":"crystal-hc49-smd","params":{"padSize":[10,2]}})",
     "params | Give `padPitch` (or the `package` preset).",
     "params | Give `padPitch` (or the `package` preset). at line 1 column 59"},
    {R"({"params":{"padSize":[10,2]},"generator":"crystal-hc49-smd"})",
     ". | Give `padPitch` (or the `package` preset).",
     ". | Give `padPitch` (or the `package` preset). at line 1 column 59"},
    {R"({"generator":"crystal-hc49-smd","params":{"padSize":[10,2],"padPitch":11,"body":[12,4,3]}})",
     "ok "
     "{\"generator\":\"crystal-hc49-smd\",\"params\":{\"padSize\":[10.0,2.0],\"padPitch\":11.0,"
     "\"body\":[12.0,4.0,3.0]}}"},
    {R"({"generator":"electrolytic","params":{"size":"6.3x7.7"}})",
     "ok "
     "{\"generator\":\"electrolytic\",\"params\":{\"diameter\":6.3,\"height\":7.7,\"padSize\":[3.5,"
     "1.6],\"padPitch\":5.4}}"},
    {R"({"generator":"electrolytic","params":{"size":"6.3 \u00d7 7.7"}})",
     "ok "
     "{\"generator\":\"electrolytic\",\"params\":{\"diameter\":6.3,\"height\":7.7,\"padSize\":[3.5,"
     "1.6],\"padPitch\":5.4}}"},
    {R"({"generator":"electrolytic","params":{"size":"6.30X7.70"}})",
     "ok "
     "{\"generator\":\"electrolytic\",\"params\":{\"diameter\":6.3,\"height\":7.7,\"padSize\":[3.5,"
     "1.6],\"padPitch\":5.4}}"},
    {R"({"generator":"electrolytic","params":{"size":"8x6.5"}})",
     "ok "
     "{\"generator\":\"electrolytic\",\"params\":{\"diameter\":8.0,\"height\":6.5,\"padSize\":[3.5,"
     "2.5],\"padPitch\":5.6}}"},
    {R"({"generator":"electrolytic","params":{"size":"8x10"}})",
     "ok "
     "{\"generator\":\"electrolytic\",\"params\":{\"diameter\":8.0,\"height\":10.0,\"padSize\":[3."
     "5,2.5],\"padPitch\":6.5}}"},
    {R"({"generator":"electrolytic","params":{"size":"4x5.4","padPitch":4}})",
     "ok "
     "{\"generator\":\"electrolytic\",\"params\":{\"diameter\":4.0,\"height\":5.4,\"padSize\":[2.6,"
     "1.6],\"padPitch\":4.0}}"},
    {R"({"generator":"electrolytic","params":{"size":"6.3x6"}})",
     "params | `6.3x6` is not an electrolytic can size preset: use 4x5.4, 5x5.4, 6.3x5.4, 6.3x7.7, "
     "8x6.5, 8x10, 8x10.5, 10x10 and 10x10.5, or give `diameter`, `height`, `padSize` and "
     "`padPitch`.",
     "params | `6.3x6` is not an electrolytic can size preset: use 4x5.4, 5x5.4, 6.3x5.4, 6.3x7.7, "
     "8x6.5, 8x10, 8x10.5, 10x10 and 10x10.5, or give `diameter`, `height`, `padSize` and "
     "`padPitch`. at line 1 column 53"},
    {R"({"generator":"electrolytic","params":{"size":"6.3"}})",
     "params | `6.3` is not an electrolytic can size preset: use 4x5.4, 5x5.4, 6.3x5.4, 6.3x7.7, "
     "8x6.5, 8x10, 8x10.5, 10x10 and 10x10.5, or give `diameter`, `height`, `padSize` and "
     "`padPitch`.",
     "params | `6.3` is not an electrolytic can size preset: use 4x5.4, 5x5.4, 6.3x5.4, 6.3x7.7, "
     "8x6.5, 8x10, 8x10.5, 10x10 and 10x10.5, or give `diameter`, `height`, `padSize` and "
     "`padPitch`. at line 1 column 51"},
    {R"({"generator":"electrolytic","params":{}})",
     "params | Give `diameter` (or a `size` preset).",
     "params | Give `diameter` (or a `size` preset). at line 1 column 39"},
    {R"({"generator":"electrolytic","params":{"diameter":6.3,"height":5.4}})",
     "params | Give `padSize` (or a `size` preset).",
     "params | Give `padSize` (or a `size` preset). at line 1 column 66"},
    {R"({"generator":"power-inductor","params":{"series":"SWPA4030SS"}})",
     "ok "
     "{\"generator\":\"power-inductor\",\"params\":{\"body\":[4.0,4.0,3.0],\"padSize\":[1.1,3.7],"
     "\"padPitch\":3.0}}"},
    {R"({"generator":"power-inductor","params":{"series":"SWPA8040","body":[8,8,5]}})",
     "ok "
     "{\"generator\":\"power-inductor\",\"params\":{\"body\":[8.0,8.0,5.0],\"padSize\":[2.2,7.5],"
     "\"padPitch\":6.0}}"},
    {R"({"generator":"power-inductor","params":{"series":"swpa4020"}})",
     "params | `swpa4020` is not a power-inductor preset: use SWPA252012, SWPA3015, SWPA4020, "
     "SWPA4030, SWPA5020, SWPA5040, SWPA6028, SWPA6045 and SWPA8040, or give `body`, `padSize` and "
     "`padPitch`.",
     "params | `swpa4020` is not a power-inductor preset: use SWPA252012, SWPA3015, SWPA4020, "
     "SWPA4030, SWPA5020, SWPA5040, SWPA6028, SWPA6045 and SWPA8040, or give `body`, `padSize` and "
     "`padPitch`. at line 1 column 60"},
    {R"({"generator":"power-inductor","params":{"body":[4,4,2],"padPitch":3}})",
     "params | Give `padSize` (or a `series` preset).",
     "params | Give `padSize` (or a `series` preset). at line 1 column 68"},
};

// Each record's keys, defaults and what its writer leaves out.
const RouteCase PARAMS_CASES[] = {
    // Array forms of the records inside.
    {R"({"generator":"small-outline","params":{"exposedPad":[3.0,2.0]}})",
     "params.exposedPad[0] | invalid type: floating point `3.0`, expected an array of length 2",
     "params.exposedPad[0] | invalid type: floating point `3.0`, expected an array of length 2 at "
     "line 1 column 56"},
    {R"({"generator":"small-outline","params":{"exposedPad":[[3.0,2.0]]}})",
     R"(ok {"generator":"small-outline","params":{"exposedPad":{"size":[3.0,2.0]},"density":"nominal"}})"},
    {R"({"generator":"d-sub","params":[9,true,8]})",
     R"(ok {"generator":"d-sub","params":{"pins":9,"socket":true,"edgePinOffset":8.0,"mountingHolesOffset":9.12}})"},
    {R"({"generator":"sot223","params":[null]})",
     "params[0] | invalid type: null, expected a string",
     "params[0] | invalid type: null, expected a string at line 1 column 36"},
    {R"({"generator":"bga","params":[2,2,1,0.5,null,[3,3,1],null]})",
     "params[6] | invalid type: null, expected a sequence",
     "params[6] | invalid type: null, expected a sequence at line 1 column 56"},
    {R"({"generator":"crystal-smd","params":[null,null,null,1.8]})",
     "params[3] | invalid type: floating point `1.8`, expected an array of length 2",
     "params[3] | invalid type: floating point `1.8`, expected an array of length 2 at line 1 "
     "column 55"},
    {R"({"generator":"crystal-hc49-smd","params":[null,[1,2],4.88,[5,2,1]]})",
     R"(ok {"generator":"crystal-hc49-smd","params":{"padSize":[1.0,2.0],"padPitch":4.88,"body":[5.0,2.0,1.0]}})"},
    {R"({"generator":"sod","params":{}})",
     "ok {\"generator\":\"sod\",\"params\":{\"density\":\"nominal\"}}"},
    {R"({"generator":"sod","params":{"package":"SOD-123","dims":{"span":[3.55,3.85],"terminalLength":[0.25,0.6],"terminalWidth":[0.45,0.65],"bodyLength":2.7,"bodyWidth":1.55,"height":1.35},"density":"A"}})",
     "ok "
     "{\"generator\":\"sod\",\"params\":{\"package\":\"SOD-123\",\"dims\":{\"span\":[3.55,3.85],"
     "\"terminalLength\":[0.25,0.6],\"terminalWidth\":[0.45,0.65],\"bodyLength\":2.7,\"bodyWidth\":"
     "1.55,\"height\":1.35},\"density\":\"most\"}}"},
    {R"({"generator":"sod","params":{"dims":{"span":[1,2]}}})",
     "params.dims | missing field `terminalLength`",
     "params.dims | missing field `terminalLength` at line 1 column 49"},
    {R"({"generator":"melf","params":{"package":"SOD-80"}})",
     "ok {\"generator\":\"melf\",\"params\":{\"package\":\"MiniMELF\",\"density\":\"nominal\"}}"},
    {R"({"generator":"melf","params":{"package":"minimelf"}})",
     "params.package | unknown variant `minimelf`, expected one of `LL-34`, `MiniMELF`, `SOD-80`, "
     "`LL-41`, `MELF`, `SOD-87`",
     "params.package | unknown variant `minimelf`, expected one of `LL-34`, `MiniMELF`, `SOD-80`, "
     "`LL-41`, `MELF`, `SOD-87` at line 1 column 50"},
    {R"({"generator":"molded-body","params":{"package":"SMA"}})",
     "ok "
     "{\"generator\":\"molded-body\",\"params\":{\"package\":\"SMA\",\"polarized\":true,"
     "\"density\":\"nominal\"}}"},
    {R"({"generator":"sot","params":{"package":"TO-236"}})",
     "ok {\"generator\":\"sot\",\"params\":{\"package\":\"SOT-23\",\"density\":\"nominal\"}}"},
    {R"({"generator":"sot","params":{"package":"SOT-23-7"}})",
     "params.package | unknown variant `SOT-23-7`, expected one of `SOT-23`, `SOT-23-3`, `TO-236`, "
     "`SOT-23-5`, `SOT-25`, `SOT-23-6`, `SOT-26`, `SC-70-5`, `SOT-353`, `SC-70-6`, `SOT-363`",
     "params.package | unknown variant `SOT-23-7`, expected one of `SOT-23`, `SOT-23-3`, `TO-236`, "
     "`SOT-23-5`, `SOT-25`, `SOT-23-6`, `SOT-26`, `SC-70-5`, `SOT-353`, `SC-70-6`, `SOT-363` at "
     "line 1 column 49"},
    {R"({"generator":"sot223","params":{}})",
     "ok {\"generator\":\"sot223\",\"params\":{\"tab\":\"2\",\"density\":\"nominal\"}}"},
    {R"({"generator":"dpak","params":{}})", "params | missing field `package`",
     "params | missing field `package` at line 1 column 30"},
    {R"({"generator":"dpak","params":["DPAK","C"]})",
     "ok {\"generator\":\"dpak\",\"params\":{\"package\":\"DPAK\",\"density\":\"least\"}}"},
    {R"({"generator":"small-outline","params":{"package":"SOIC-8","land":{"z":5,"g":2,"x":0.6},"exposedPad":{"size":[2.4,3.1],"pasteGap":0.2,"thermalVias":{"drill":0.3,"diameter":0.6,"columns":2,"rows":3}}}})",
     "ok "
     "{\"generator\":\"small-outline\",\"params\":{\"package\":\"SOIC-8\",\"land\":{\"z\":5.0,"
     "\"g\":2.0,\"x\":0.6},\"exposedPad\":{\"size\":[2.4,3.1],\"pasteGap\":0.2,\"thermalVias\":{"
     "\"drill\":0.3,\"diameter\":0.6,\"columns\":2,\"rows\":3}},\"density\":\"nominal\"}}"},
    {R"({"generator":"small-outline","params":{"pins":-8}})",
     "params.pins | invalid value: integer `-8`, expected u32",
     "params.pins | invalid value: integer `-8`, expected u32 at line 1 column 48"},
    {R"({"generator":"small-outline","params":{"exposedPad":{"number":"9"}}})",
     "params.exposedPad | missing field `size`",
     "params.exposedPad | missing field `size` at line 1 column 65"},
    {R"({"generator":"small-outline","params":{"land":{"z":5,"g":2}}})",
     "params.land | missing field `x`", "params.land | missing field `x` at line 1 column 58"},
    {R"({"generator":"qfp","params":{"package":"LQFP-48","footLength":[0.45,0.75],"density":"least"}})",
     "ok "
     "{\"generator\":\"qfp\",\"params\":{\"package\":\"LQFP-48\",\"footLength\":[0.45,0.75],"
     "\"density\":\"least\"}}"},
    {R"({"generator":"no-lead","params":{"pinsX":6,"pinsY":6,"pitch":0.5,"bodyX":[3.9,4.1],"bodyY":[3.9,4.1],"terminalLength":[0.3,0.5],"terminalWidth":[0.18,0.3],"height":0.8}})",
     "ok "
     "{\"generator\":\"no-lead\",\"params\":{\"pinsX\":6,\"pinsY\":6,\"pitch\":0.5,\"bodyX\":[3.9,"
     "4.1],\"bodyY\":[3.9,4.1],\"terminalLength\":[0.3,0.5],\"terminalWidth\":[0.18,0.3],"
     "\"height\":0.8,\"density\":\"nominal\"}}"},
    {R"({"generator":"no-lead","params":{"pinsX":6,"pinsY":6,"pitch":0.5,"bodyX":[3.9,4.1],"bodyY":[3.9,4.1],"terminalLength":[0.3,0.5],"terminalWidth":[0.18,0.3],"height":0.8,"exposedPad":[2.6,2.6],"exposedPadNumber":"EP","pasteCoverage":0.5,"thermalVias":{"drill":0.3,"diameter":0.6,"columns":2,"rows":2},"land":{"z":4.8,"g":3,"x":0.25}}})",
     "ok "
     "{\"generator\":\"no-lead\",\"params\":{\"pinsX\":6,\"pinsY\":6,\"pitch\":0.5,\"bodyX\":[3.9,"
     "4.1],\"bodyY\":[3.9,4.1],\"terminalLength\":[0.3,0.5],\"terminalWidth\":[0.18,0.3],"
     "\"height\":0.8,\"exposedPad\":[2.6,2.6],\"exposedPadNumber\":\"EP\",\"pasteCoverage\":0.5,"
     "\"thermalVias\":{\"drill\":0.3,\"diameter\":0.6,\"columns\":2,\"rows\":2},\"land\":{\"z\":4."
     "8,\"g\":3.0,\"x\":0.25},\"density\":\"nominal\"}}"},
    {R"({"generator":"no-lead","params":{"pinsX":6}})", "params | missing field `pinsY`",
     "params | missing field `pinsY` at line 1 column 42"},
    {R"({"generator":"bga","params":{"rows":8,"columns":8,"pitch":0.8,"ball":0.4,"body":[7,7,1.2]}})",
     "ok "
     "{\"generator\":\"bga\",\"params\":{\"rows\":8,\"columns\":8,\"pitch\":0.8,\"ball\":0.4,"
     "\"body\":[7.0,7.0,1.2],\"density\":\"nominal\"}}"},
    {R"({"generator":"bga","params":{"rows":8,"columns":8,"pitch":0.8,"ball":0.4,"land":0.35,"body":[7,7,1.2],"missing":["A1","B2"],"missing":[]}})",
     "ok "
     "{\"generator\":\"bga\",\"params\":{\"rows\":8,\"columns\":8,\"pitch\":0.8,\"ball\":0.4,"
     "\"land\":0.35,\"body\":[7.0,7.0,1.2],\"density\":\"nominal\"}}",
     "params | duplicate field `missing` at line 1 column 133", "duplicate field `missing`"},
    {R"({"generator":"bga","params":{"rows":8,"columns":8,"pitch":0.8,"ball":0.4,"body":[7,7,1.2],"missing":["A1","B2"]}})",
     "ok "
     "{\"generator\":\"bga\",\"params\":{\"rows\":8,\"columns\":8,\"pitch\":0.8,\"ball\":0.4,"
     "\"body\":[7.0,7.0,1.2],\"missing\":[\"A1\",\"B2\"],\"density\":\"nominal\"}}"},
    {R"({"generator":"crystal-smd","params":{"package":"3225-4"}})",
     "ok "
     "{\"generator\":\"crystal-smd\",\"params\":{\"package\":\"3225-4\",\"terminalsOnly\":false,"
     "\"density\":\"nominal\"}}"},
    {R"({"generator":"crystal-smd","params":{"pads":4,"padSize":[1.3,1.05],"padPitch":[2.3,1.75],"body":[3.2,2.5,0.8],"terminalsOnly":true}})",
     "ok "
     "{\"generator\":\"crystal-smd\",\"params\":{\"pads\":4,\"padSize\":[1.3,1.05],\"padPitch\":[2."
     "3,1.75],\"body\":[3.2,2.5,0.8],\"terminalsOnly\":true,\"density\":\"nominal\"}}"},
    {R"({"generator":"tactile-switch","params":{}})",
     "ok {\"generator\":\"tactile-switch\",\"params\":{\"terminals\":[]}}"},
    {R"({"generator":"tactile-switch","params":{"terminals":[["1",[-3,2.25]],["2",[3,2.25]]],"padSize":[1.4,1],"body":[6,6,3.5]}})",
     "ok "
     "{\"generator\":\"tactile-switch\",\"params\":{\"terminals\":[[\"1\",[-3.0,2.25]],[\"2\",[3.0,"
     "2.25]]],\"padSize\":[1.4,1.0],\"body\":[6.0,6.0,3.5]}}"},
    {R"({"generator":"tactile-switch","params":{"terminals":[["1"]]}})",
     "params.terminals[0] | invalid length 1, expected a tuple of size 2",
     "params.terminals[0] | invalid length 1, expected a tuple of size 2 at line 1 column 57"},
    {R"({"generator":"tactile-switch","params":{"terminals":[["1",[0,0],5]]}})",
     "params.terminals[0] | invalid length 3, expected fewer elements in array",
     "params.terminals[0] | trailing characters at line 1 column 65",
     "invalid length 3, expected 2 elements in sequence"},
    {R"({"generator":"pin-header","params":{"pitch":2.54,"pinsPerRow":4}})",
     "ok "
     "{\"generator\":\"pin-header\",\"params\":{\"pitch\":2.54,\"rows\":1,\"pinsPerRow\":4,"
     "\"style\":\"vertical\",\"socket\":false}}"},
    {R"({"generator":"pin-header","params":{"pitch":1.27,"rows":2,"pinsPerRow":4,"style":"smd","socket":true,"pin1Right":true}})",
     "ok "
     "{\"generator\":\"pin-header\",\"params\":{\"pitch\":1.27,\"rows\":2,\"pinsPerRow\":4,"
     "\"style\":\"smd\",\"socket\":true,\"pin1Right\":true}}"},
    {R"({"generator":"pin-header","params":[2.54,1,3]})",
     "ok "
     "{\"generator\":\"pin-header\",\"params\":{\"pitch\":2.54,\"rows\":1,\"pinsPerRow\":3,"
     "\"style\":\"vertical\",\"socket\":false}}"},
    {R"({"generator":"jst","params":{"series":"PH","pins":4}})",
     "ok {\"generator\":\"jst\",\"params\":{\"series\":\"PH\",\"pins\":4,\"style\":\"vertical\"}}"},
    {R"({"generator":"jst","params":{"series":"PH","pitch":2}})",
     "params.pitch | unknown field `pitch`, expected one of `series`, `pins`, `style`",
     "params.pitch | unknown field `pitch`, expected one of `series`, `pins`, `style` at line 1 "
     "column 50"},
    {R"({"generator":"screw-terminal","params":{"pitch":5.08,"pins":2}})",
     "ok {\"generator\":\"screw-terminal\",\"params\":{\"pitch\":5.08,\"pins\":2}}"},
    {R"({"generator":"usb-c","params":{"model":"HRO-TYPE-C-31-M-12"}})",
     "ok {\"generator\":\"usb-c\",\"params\":{\"model\":\"HRO-TYPE-C-31-M-12\"}}"},
    {R"({"generator":"usb-c","params":{}})", "params | missing field `model`",
     "params | missing field `model` at line 1 column 31"},
    {R"({"generator":"barrel-jack","params":["PJ-002A"]})",
     "ok {\"generator\":\"barrel-jack\",\"params\":{\"model\":\"PJ-002A\"}}"},
    {R"({"generator":"rotary-encoder","params":{"model":"EC11E-switch"}})",
     "ok {\"generator\":\"rotary-encoder\",\"params\":{\"model\":\"EC11E-switch\"}}"},
    {R"({"generator":"sma","params":{"series":"x"}})",
     "params.series | unknown field `series`, expected `model`",
     "params.series | unknown field `series`, expected `model` at line 1 column 37"},
    {R"({"generator":"d-sub","params":{"pins":9}})",
     "ok "
     "{\"generator\":\"d-sub\",\"params\":{\"pins\":9,\"socket\":false,\"edgePinOffset\":7.7,"
     "\"mountingHolesOffset\":9.12}}"},
    {R"({"generator":"mounting-hole","params":{"size":"M3"}})",
     "ok {\"generator\":\"mounting-hole\",\"params\":{\"size\":\"M3\",\"style\":\"npth\"}}"},
    {R"({"generator":"mounting-hole","params":{"size":"M3","style":"plated-vias"}})",
     "params.style | unknown variant `plated-vias`, expected one of `npth`, `plated`, `platedVias`",
     "params.style | unknown variant `plated-vias`, expected one of `npth`, `plated`, `platedVias` "
     "at line 1 column 72"},
    {R"({"generator":"mounting-hole","params":[]})",
     "params | invalid length 0, expected struct HoleParams with 2 elements",
     "params | invalid length 0, expected struct HoleParams with 2 elements at line 1 column 39"},
    {R"({"generator":"test-point","params":{}})",
     "ok {\"generator\":\"test-point\",\"params\":{\"diameter\":1.0}}"},
    {R"({"generator":"test-point","params":{"diameter":1,"ring":0.2}})",
     "params.ring | unknown field `ring`, expected `diameter` or `drill`",
     "params.ring | unknown field `ring`, expected `diameter` or `drill` at line 1 column 55"},
    {R"({"generator":"fiducial","params":{}})",
     "ok {\"generator\":\"fiducial\",\"params\":{\"copper\":1.0,\"local\":false}}"},
    {R"({"generator":"fiducial","params":[1.5,null,true]})",
     "ok {\"generator\":\"fiducial\",\"params\":{\"copper\":1.5,\"local\":true}}"},
    {R"({"generator":"tag-connect","params":{"model":"TC2030-IDC-NL"}})",
     "ok {\"generator\":\"tag-connect\",\"params\":{\"model\":\"TC2030-IDC-NL\"}}"},
    {R"({"generator":"solder-jumper","params":{"pads":2.0}})",
     "params.pads | invalid type: floating point `2.0`, expected u32",
     "params.pads | invalid type: floating point `2.0`, expected u32 at line 1 column 49"},
    {R"({"generator":"solder-jumper","params":[2,3]})",
     "params | invalid length 2, expected fewer elements in array",
     "params | trailing characters at line 1 column 42",
     "invalid length 2, expected 1 element in sequence"},
    {R"({"generator":"land-pattern","params":{"name":"X","source":"d","pads":[{"at":[0,0],"size":[1,1]}],"bodyFamily":"none","body":[1,1,1]}})",
     "ok "
     "{\"generator\":\"land-pattern\",\"params\":{\"name\":\"X\",\"aliases\":[],\"source\":\"d\","
     "\"pads\":[{\"number\":\"\",\"at\":[0.0,0.0],\"size\":[1.0,1.0],\"kind\":\"smd\",\"rotation\":"
     "0.0,\"mechanical\":false}],\"bodyFamily\":\"none\",\"body\":[1.0,1.0,1.0],\"bodyOffset\":[0."
     "0,0.0],\"pin1\":\"left\",\"keepouts\":[],\"keepInside\":[],\"density\":\"nominal\"}}"},
    {R"({"generator":"explicit","params":{"name":"X","description":"","pads":[],"courtyard":[]}})",
     "ok "
     "{\"generator\":\"explicit\",\"params\":{\"name\":\"X\",\"description\":\"\",\"pads\":[],"
     "\"courtyard\":[],\"attributes\":{\"mount\":\"unspecified\",\"excludeFromBom\":false,"
     "\"excludeFromPosition\":false}}}"},
    {R"({"generator":"explicit","params":{"name":"X"}})", "params | missing field `description`",
     "params | missing field `description` at line 1 column 44"},
};

TEST(GeneratorRecords, Envelope) {
  testing::check_routes<FootprintGenerator>(ENVELOPE_CASES);
}

TEST(GeneratorRecords, ParameterRecords) {
  testing::check_routes<FootprintGenerator>(PARAMS_CASES);
}

TEST(GeneratorRecords, TextAndValueWritersAgree) {
  const char* texts[] = {
      R"({"generator":"sot89","params":{}})",
      R"({"generator":"crystal-hc49-smd","params":{"package":"HC49-SD"}})",
      R"({"generator":"bga","params":{"rows":2,"columns":2,"pitch":1,"ball":0.5,"body":[3,3,1]}})",
  };
  for (const char* t : texts) {
    auto g = kv_json::from_text<FootprintGenerator>(t);
    ASSERT_TRUE(g) << g.error().text();
    EXPECT_EQ(kv_json::to_json_text(kv_json::to_json_value(*g)), kv_json::to_json_text(*g));
  }
  const auto sot89 = *kv_json::from_text<FootprintGenerator>(texts[0]);
  std::string written = "x";
  sot89.write_json(written);  // appends
  EXPECT_EQ(written, R"(x{"generator":"sot89","params":{"density":"nominal"}})");
  EXPECT_EQ(sot89.to_value(), *kv_json::parse_json_value(written.substr(1)));
  BgaParams bga{2, 2, 1, 0.5, std::nullopt, {3, 3, 1}, {}, Density::nominal};
  EXPECT_EQ(
      kv_json::to_json_text(bga.to_value()),
      R"({"rows":2,"columns":2,"pitch":1.0,"ball":0.5,"body":[3.0,3.0,1.0],"density":"nominal"})");
}

Footprint explicit_footprint(std::string name) {
  Footprint fp;
  fp.name = std::move(name);
  fp.pads = {Pad::smd_roundrect("1", {-0.8, 0}, {0.8, 0.95}),
             Pad::smd_roundrect("2", {0.8, 0}, {0.8, 0.95})};
  fp.courtyard = {{-1.5, -0.75}, {1.5, -0.75}, {1.5, 0.75}, {-1.5, 0.75}};
  return fp;
}

TEST(GeneratorDispatch, ExplicitFootprints) {
  // Returned as given: no model from the table even for a name it holds.
  const Footprint fp = explicit_footprint("RESC1608X60N");
  EXPECT_EQ(FootprintGenerator{fp}.build(), fp);
  EXPECT_EQ(FootprintGenerator{explicit_footprint("X")}.build(), explicit_footprint("X"));

  Footprint empty = fp;
  empty.pads.clear();
  EXPECT_EQ(FootprintGenerator{empty}.build(),
            std::unexpected(std::string("Footprint `RESC1608X60N` has no pads.")));
  Footprint bad_body = fp;
  bad_body.body = Body::make(BodyFamily::chip, {1.6, 0.8, 200});
  EXPECT_EQ(FootprintGenerator{bad_body}.build(),
            std::unexpected(
                std::string("A 3D body needs finite, non-negative dimensions under 200 mm.")));
  // The footprint check speaks before the body check.
  bad_body.name = "";
  EXPECT_EQ(FootprintGenerator{bad_body}.build(),
            std::unexpected(std::string("A footprint needs a name.")));
}

TEST(KicadModels, Lookups) {
  const auto resistor = kicad_model("RESC1608X60N");
  ASSERT_TRUE(resistor);
  EXPECT_EQ(resistor->kicad, "Resistor_SMD:R_0603_1608Metric");
  EXPECT_EQ(resistor->offset, (Vec3{0, 0, 0}));
  EXPECT_EQ(resistor->rotate, (Vec3{0, 0, 0}));
  EXPECT_EQ(resistor->scale, (Vec3{1, 1, 1}));
  EXPECT_FALSE(resistor->path);

  EXPECT_EQ(kicad_model("CAPC1005X60N")->kicad, "Capacitor_SMD:C_0402_1005Metric");
  EXPECT_EQ(kicad_model("XTAL3215X80-2")->rotate, (Vec3{0, 0, 180}));
  EXPECT_EQ(kicad_model("TO-92_Inline_P1.27mm")->offset, (Vec3{-1.27, 0, 0}));
  EXPECT_EQ(kicad_model("SW_TACT_6x6_THT")->offset, (Vec3{-3.25, 2.25, 0}));
  const auto bosch = kicad_model("Bosch_LGA-8_2.5x2.5mm_P0.65mm");
  EXPECT_EQ(bosch->kicad, "Package_LGA:Bosch_LGA-8_2.5x2.5mm_P0.65mm_ClockwisePinNumbering");
  EXPECT_EQ(bosch->offset, (Vec3{0.015, -0.035, 0}));
  EXPECT_EQ(kicad_model("SOIC127P790X216-8N")->kicad, kicad_model("SOIC127P798X216-8N")->kicad);
  EXPECT_EQ(kicad_model("PinHeader_1x01_P2.54mm_Vertical")->kicad,
            "Connector_PinHeader_2.54mm:PinHeader_1x01_P2.54mm_Vertical");
  EXPECT_EQ(kicad_model("JST_PH_B2B-PH-K_1x02_P2.00mm_Vertical")->kicad,
            "Connector_JST:JST_PH_B2B-PH-K_1x02_P2.00mm_Vertical");
  for (const char* none : {"PinHeader_2x01_P2.54mm_Vertical", "resc1608x60n", " RESC1608X60N", "",
                           "RESC1608X60", "SOD37016X135M"}) {
    EXPECT_FALSE(kicad_model(none)) << none;
  }
  // Copies: changing one changes neither the table nor the next lookup.
  auto copy = kicad_model("RESC1608X60N");
  copy->kicad = "changed";
  EXPECT_EQ(kicad_model("RESC1608X60N"), resistor);
}

TEST(KicadModels, TableIsWholeAndEveryEntryPassesTheModelCheck) {
  // The entries are the data file's; every one must be a usable model.
  std::string text;
  {
    std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/../../footprint/kicad_models.json");
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto value = kv_json::parse_json_value(text);
  ASSERT_TRUE(value);
  const kv_json::Value* models = value->find("models");
  ASSERT_NE(models, nullptr);
  ASSERT_EQ(models->object().size(), 473u);
  std::string previous;
  for (const auto& member : models->object()) {
    const std::string name(member.key);
    EXPECT_LT(previous, name);  // byte order
    previous = name;
    const auto model = kicad_model(name);
    ASSERT_TRUE(model) << name;
    EXPECT_EQ(check_model3d(*model, "Footprint `" + name + "`"), std::nullopt) << name;
  }
}

TEST(KicadModels, FirstUseFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<std::optional<Model3d>> seen(8);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] { seen[i] = kicad_model("SOT95P237X112-3N"); });
  }
  for (auto& t : threads) t.join();
  for (const auto& m : seen) EXPECT_EQ(m->kicad, "Package_TO_SOT_SMD:SOT-23");
}

}  // namespace
}  // namespace kv_library
