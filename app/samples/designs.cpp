// The five sample designs over the built-in library, placed by the placer and routed by
// the autorouter (written by the sample generator test,
// SampleGenerator.DISABLED_PlaceAndRouteTheSamples).
#include "samples/samples.hpp"

namespace korvane::samples {

const std::array<std::string_view, SAMPLE_COUNT> SAMPLE_DESIGNS = {
    R"json({
 "blocks": [
  {
   "block": "usb-c-power",
   "id": "usb",
   "params": {
    "data": false
   }
  },
  {
   "block": "power-switch",
   "id": "sw",
   "name": "Light switch"
  },
  {
   "block": "mounting-holes",
   "id": "holes",
   "params": {
    "count": "2",
    "plating": "plated"
   }
  }
 ],
 "board": {
  "netClasses": [
   {
    "id": "power",
    "nets": [
     "VBUS",
     "LED_5V"
    ],
    "width": 0.5
   }
  ],
  "outline": {
   "corners": 1,
   "kind": "rect",
   "size": [
    "w",
    "h"
   ]
  },
  "process": "jlcpcb/2-layer"
 },
 "brief": [
  {
   "id": "power",
   "status": "met",
   "text": "Powered from USB-C"
  },
  {
   "id": "light",
   "status": "met",
   "text": "Three white LEDs"
  },
  {
   "id": "switch",
   "status": "assumed",
   "text": "A slide switch turns the light on and off"
  }
 ],
 "designators": {
  "holes/h1": "H1",
  "holes/h2": "H2",
  "led1": "D1",
  "led2": "D2",
  "led3": "D3",
  "r1": "R3",
  "r2": "R4",
  "r3": "R5",
  "sw/sw1": "SW1",
  "usb/j1": "J1",
  "usb/r_cc1": "R1",
  "usb/r_cc2": "R2"
 },
 "layout": {
  "designators": {
   "holes/h1": {
    "offset": [
     0.119,
     -4.125
    ],
    "rotate": 0
   },
   "holes/h2": {
    "offset": [
     -0.024,
     4.125
    ],
    "rotate": 0
   },
   "led1": {
    "offset": [
     -2.523,
     0
    ],
    "rotate": 0
   },
   "led2": {
    "offset": [
     -0.024,
     2.475
    ],
    "rotate": 0
   },
   "led3": {
    "offset": [
     -2.684,
     -1.405
    ],
    "rotate": 0
   },
   "r1": {
    "offset": [
     -0.024,
     -1.405
    ],
    "rotate": 0
   },
   "r2": {
    "offset": [
     -0.048,
     1.405
    ],
    "rotate": 0
   },
   "r3": {
    "offset": [
     1,
     -3.688
    ],
    "rotate": 90
   },
   "sw/sw1": {
    "offset": [
     0.143,
     5.225
    ],
    "rotate": 0
   },
   "usb/j1": {
    "offset": [
     3.217,
     0
    ],
    "rotate": 0
   },
   "usb/r_cc1": {
    "hidden": true
   },
   "usb/r_cc2": {
    "offset": [
     0,
     2.941
    ],
    "rotate": 90
   }
  },
  "place": {
   "holes/h1": {
    "at": [
     -18.55,
     10.8
    ]
   },
   "holes/h2": {
    "at": [
     18.3,
     -11.05
    ]
   },
   "led1": {
    "at": [
     -7.85,
     -1.3
    ]
   },
   "led2": {
    "at": [
     -7.25,
     1.25
    ],
    "rotate": 270
   },
   "led3": {
    "at": [
     0.1,
     -4.3
    ]
   },
   "r1": {
    "at": [
     -5.1,
     -1.3
    ],
    "rotate": 180
   },
   "r2": {
    "at": [
     -5.25,
     0.45
    ],
    "rotate": 180
   },
   "r3": {
    "at": [
     0.85,
     -2.3
    ],
    "rotate": 270
   },
   "sw/sw1": {
    "at": [
     -1.7,
     1.25
    ],
    "rotate": 90
   },
   "usb/j1": {
    "at": [
     3.25,
     0
    ],
    "rotate": 270
   },
   "usb/r_cc1": {
    "at": [
     1.32,
     0.61
    ],
    "rotate": 180
   },
   "usb/r_cc2": {
    "at": [
     1.32,
     -0.6
    ],
    "rotate": 180
   }
  },
  "tracks": [
   {
    "auto": true,
    "id": "at1",
    "layer": "F.Cu",
    "net": "J1-CC1",
    "path": [
     [
      2.05,
      0.5
     ],
     [
      2.5,
      0.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at2",
    "layer": "F.Cu",
    "net": "J1-CC2",
    "path": [
     [
      2.05,
      -0.5
     ],
     [
      2.5,
      -0.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at3",
    "layer": "F.Cu",
    "net": "LED1",
    "path": [
     [
      -5.85,
      -1.3
     ],
     [
      -6.65,
      -1.3
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at4",
    "layer": "F.Cu",
    "net": "LED2",
    "path": [
     [
      -6,
      0.45
     ],
     [
      -6.8,
      0.45
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at5",
    "layer": "F.Cu",
    "net": "LED3",
    "path": [
     [
      0.85,
      -3.05
     ],
     [
      0.85,
      -3.85
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at6",
    "layer": "F.Cu",
    "net": "LED_5V",
    "path": [
     [
      0.55,
      -1.75
     ],
     [
      -0.9,
      -1.75
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at7",
    "layer": "F.Cu",
    "net": "LED_5V",
    "path": [
     [
      -4.35,
      -1.55
     ],
     [
      -2.45,
      -1.55
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at8",
    "layer": "F.Cu",
    "net": "LED_5V",
    "path": [
     [
      -4.6,
      0.15
     ],
     [
      -4.6,
      -1
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at9",
    "layer": "F.Cu",
    "net": "VBUS",
    "path": [
     [
      2.5,
      1.4
     ],
     [
      2.2,
      1.4
     ],
     [
      2.15,
      1.45
     ],
     [
      -0.95,
      1.45
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at10",
    "layer": "F.Cu",
    "net": "VBUS",
    "path": [
     [
      4,
      -1.25
     ],
     [
      4.15,
      -1.25
     ],
     [
      4.45,
      -0.95
     ],
     [
      4.45,
      0.95
     ],
     [
      4.15,
      1.25
     ],
     [
      4,
      1.25
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at11",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      0.807,
      0.61
     ],
     [
      -0.162607,
      -0.359607
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at12",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      0.807,
      -0.6
     ],
     [
      -0.162607,
      0.369607
     ]
    ],
    "width": 0.5
   }
  ],
  "zones": [
   {
    "id": "gnd",
    "layers": [
     "F.Cu",
     "B.Cu"
    ],
    "net": "GND"
   }
  ]
 },
 "nets": [
  {
   "name": "VBUS",
   "pins": [
    "usb.VBUS",
    "sw.VIN"
   ]
  },
  {
   "name": "LED_5V",
   "pins": [
    "sw.VOUT",
    "r1.1",
    "r2.1",
    "r3.1"
   ]
  },
  {
   "name": "LED1",
   "pins": [
    "r1.2",
    "led1.A"
   ]
  },
  {
   "name": "LED2",
   "pins": [
    "r2.2",
    "led2.A"
   ]
  },
  {
   "name": "LED3",
   "pins": [
    "r3.2",
    "led3.A"
   ]
  },
  {
   "name": "GND",
   "pins": [
    "usb.GND",
    "led1.K",
    "led2.K",
    "led3.K",
    "holes.GND"
   ]
  }
 ],
 "parameters": [
  {
   "id": "w",
   "label": "Width",
   "max": 70,
   "min": 35,
   "value": 45
  },
  {
   "id": "h",
   "label": "Height",
   "max": 50,
   "min": 25,
   "value": 30
  }
 ],
 "parts": [
  {
   "id": "led1",
   "part": "led",
   "value": "white"
  },
  {
   "id": "led2",
   "part": "led",
   "value": "white"
  },
  {
   "id": "led3",
   "part": "led",
   "value": "white"
  },
  {
   "id": "r1",
   "part": "resistor",
   "value": "150R"
  },
  {
   "id": "r2",
   "part": "resistor",
   "value": "150R"
  },
  {
   "id": "r3",
   "part": "resistor",
   "value": "150R"
  }
 ],
 "title": "USB-C night light",
 "version": 1
})json",
    R"json({
 "blocks": [
  {
   "block": "usb-c-power",
   "id": "usb"
  },
  {
   "block": "ldo-3v3",
   "id": "ldo"
  },
  {
   "block": "esp32s3-core",
   "id": "esp"
  },
  {
   "block": "sht40-sensor",
   "id": "sens"
  },
  {
   "block": "i2c-pullups",
   "id": "pu"
  },
  {
   "block": "status-led",
   "id": "led"
  },
  {
   "block": "mounting-holes",
   "id": "holes"
  }
 ],
 "board": {
  "netClasses": [
   {
    "id": "power",
    "nets": [
     "VBUS",
     "+3V3"
    ],
    "width": 0.5
   }
  ],
  "outline": {
   "corners": 1,
   "kind": "rect",
   "size": [
    "w",
    "h"
   ]
  },
  "process": "jlcpcb/2-layer"
 },
 "brief": [
  {
   "id": "power",
   "status": "met",
   "text": "Powered from USB-C"
  },
  {
   "id": "sensor",
   "status": "met",
   "text": "SHT40 on I2C"
  },
  {
   "id": "pins",
   "status": "met",
   "text": "I2C on IO8 and IO9"
  },
  {
   "id": "led",
   "status": "met",
   "text": "Green status LED"
  },
  {
   "id": "wifi",
   "status": "assumed",
   "text": "Reports over Wi-Fi"
  }
 ],
 "designators": {
  "esp/c1": "C4",
  "esp/c_bulk": "C3",
  "esp/c_en": "C5",
  "esp/r_en": "R3",
  "esp/sw_boot": "SW2",
  "esp/sw_reset": "SW1",
  "esp/u1": "U3",
  "holes/h1": "H1",
  "holes/h2": "H2",
  "holes/h3": "H3",
  "holes/h4": "H4",
  "ldo/c_in": "C1",
  "ldo/c_out": "C2",
  "ldo/u1": "U2",
  "led/d1": "D1",
  "led/r1": "R6",
  "pu/r_scl": "R5",
  "pu/r_sda": "R4",
  "sens/c1": "C6",
  "sens/u1": "U4",
  "usb/j1": "J1",
  "usb/r_cc1": "R1",
  "usb/r_cc2": "R2",
  "usb/u_esd": "U1"
 },
 "layout": {
  "designators": {
   "esp/c1": {
    "offset": [
     -0.024,
     1.405
    ],
    "rotate": 0
   },
   "esp/c_bulk": {
    "offset": [
     -2.708,
     0.25
    ],
    "rotate": 0
   },
   "esp/c_en": {
    "hidden": true
   },
   "esp/r_en": {
    "offset": [
     1.25,
     -2.988
    ],
    "rotate": 90
   },
   "esp/sw_boot": {
    "offset": [
     0,
     0
    ],
    "rotate": 0
   },
   "esp/sw_reset": {
    "offset": [
     -4.07,
     0
    ],
    "rotate": 0
   },
   "esp/u1": {
    "offset": [
     -0.354,
     -14.175
    ],
    "rotate": 0
   },
   "holes/h1": {
    "offset": [
     0.119,
     -4.125
    ],
    "rotate": 0
   },
   "holes/h2": {
    "offset": [
     -0.024,
     4.125
    ],
    "rotate": 0
   },
   "holes/h3": {
    "offset": [
     -0.024,
     -4.125
    ],
    "rotate": 0
   },
   "holes/h4": {
    "offset": [
     -0.048,
     4.125
    ],
    "rotate": 0
   },
   "ldo/c_in": {
    "offset": [
     0.143,
     1.655
    ],
    "rotate": 0
   },
   "ldo/c_out": {
    "offset": [
     2.158,
     -1
    ],
    "rotate": 0
   },
   "ldo/u1": {
    "offset": [
     -0.254,
     0
    ],
    "rotate": 0
   },
   "led/d1": {
    "offset": [
     -2.203,
     -0.16
    ],
    "rotate": 0
   },
   "led/r1": {
    "offset": [
     -1.988,
     1.25
    ],
    "rotate": 0
   },
   "pu/r_scl": {
    "offset": [
     -0.024,
     -1.855
    ],
    "rotate": 0
   },
   "pu/r_sda": {
    "offset": [
     -2.236,
     0
    ],
    "rotate": 0
   },
   "sens/c1": {
    "offset": [
     1.405,
     0
    ],
    "rotate": 90
   },
   "sens/u1": {
    "offset": [
     -2.46,
     0
    ],
    "rotate": 0
   },
   "usb/j1": {
    "offset": [
     0.167,
     -2.075
    ],
    "rotate": 0
   },
   "usb/r_cc1": {
    "offset": [
     -1.453,
     -1.25
    ],
    "rotate": 0
   },
   "usb/r_cc2": {
    "offset": [
     0.226,
     1.855
    ],
    "rotate": 0
   },
   "usb/u_esd": {
    "offset": [
     -2.446,
     0.5
    ],
    "rotate": 0
   }
  },
  "place": {
   "esp/c1": {
    "at": [
     -4.6,
     12.5
    ],
    "rotate": 180
   },
   "esp/c_bulk": {
    "at": [
     -5.01,
     10.7
    ],
    "rotate": 180
   },
   "esp/c_en": {
    "at": [
     -4.24,
     7.73
    ],
    "rotate": 180
   },
   "esp/r_en": {
    "at": [
     -4.24,
     8.94
    ]
   },
   "esp/sw_boot": {
    "at": [
     20.65,
     -1.65
    ],
    "rotate": 90
   },
   "esp/sw_reset": {
    "at": [
     -9.95,
     4.75
    ],
    "rotate": 270
   },
   "esp/u1": {
    "at": [
     7.6,
     6.6
    ]
   },
   "holes/h1": {
    "at": [
     -21.05,
     15.8
    ]
   },
   "holes/h2": {
    "at": [
     20.8,
     -16.05
    ]
   },
   "holes/h3": {
    "at": [
     20.8,
     16.05
    ]
   },
   "holes/h4": {
    "at": [
     -21.05,
     -15.8
    ]
   },
   "ldo/c_in": {
    "at": [
     -10.8,
     -9.05
    ]
   },
   "ldo/c_out": {
    "at": [
     -15.9,
     1.2
    ],
    "rotate": 90
   },
   "ldo/u1": {
    "at": [
     -16.3,
     -5.9
    ],
    "rotate": 90
   },
   "led/d1": {
    "at": [
     -5.9,
     5.4
    ],
    "rotate": 90
   },
   "led/r1": {
    "at": [
     -5.9,
     8.11
    ],
    "rotate": 270
   },
   "pu/r_scl": {
    "at": [
     2.75,
     -8.35
    ],
    "rotate": 90
   },
   "pu/r_sda": {
    "at": [
     -4.25,
     -2.5
    ]
   },
   "sens/c1": {
    "at": [
     -5.7,
     2.35
    ],
    "rotate": 90
   },
   "sens/u1": {
    "at": [
     -5.35,
     -0.5
    ],
    "rotate": 180
   },
   "usb/j1": {
    "at": [
     -5.4,
     -13.96
    ]
   },
   "usb/r_cc1": {
    "at": [
     -8.29,
     -9.84
    ],
    "rotate": 90
   },
   "usb/r_cc2": {
    "at": [
     -2.27,
     -9.84
    ],
    "rotate": 90
   },
   "usb/u_esd": {
    "at": [
     -5.51,
     -8.67
    ],
    "rotate": 270
   }
  },
  "tracks": [
   {
    "auto": true,
    "id": "at1",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      -16.3,
      -0.85
     ],
     [
      -16.3,
      -1.75
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at2",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      -16.3,
      -8.05
     ],
     [
      -16.3,
      -3.75
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at3",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      -6.45,
      -0.25
     ],
     [
      -15,
      -0.25
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at4",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      -4.95,
      -2.2
     ],
     [
      -5.6,
      -1.55
     ],
     [
      -6.55,
      -1.55
     ],
     [
      -6.9,
      -1.2
     ],
     [
      -6.9,
      -0.6
     ],
     [
      -6.6,
      -0.3
     ],
     [
      -6.45,
      -0.3
     ],
     [
      -6.4,
      -0.25
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at5",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      2.45,
      -8.7
     ],
     [
      0.85,
      -7.1
     ],
     [
      -0.1,
      -7.1
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at6",
    "layer": "B.Cu",
    "net": "+3V3",
    "path": [
     [
      -0.1,
      -7.1
     ],
     [
      -3.9,
      -3.3
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at7",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      -3.9,
      -3.3
     ],
     [
      -4.05,
      -3.3
     ],
     [
      -4.6,
      -2.75
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at8",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      -5.95,
      1.6
     ],
     [
      -5.95,
      0.1
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at9",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      -5,
      9.15
     ],
     [
      -5.3,
      9.15
     ],
     [
      -5.45,
      9.3
     ],
     [
      -5.5,
      9.3
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at10",
    "layer": "B.Cu",
    "net": "+3V3",
    "path": [
     [
      -5.5,
      9.3
     ],
     [
      -5.5,
      2.9
     ],
     [
      -5,
      2.4
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at11",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      -5,
      2.4
     ],
     [
      -5.4,
      2
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at12",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      -4.55,
      10
     ],
     [
      -4.55,
      9.6
     ],
     [
      -4.9,
      9.25
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at13",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      -4.15,
      12.2
     ],
     [
      -4.15,
      11.4
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at14",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      -1.9,
      10.7
     ],
     [
      -3.6,
      10.7
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at15",
    "layer": "F.Cu",
    "net": "D1-A",
    "path": [
     [
      -5.9,
      7.35
     ],
     [
      -5.9,
      6.6
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at16",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      -8.9,
      -13.3
     ],
     [
      -9.2,
      -13.3
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at17",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      -1.9,
      -13.3
     ],
     [
      -1.6,
      -13.3
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at18",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      -5.7,
      -0.75
     ],
     [
      -5.4,
      -0.45
     ],
     [
      -5.4,
      -0.25
     ],
     [
      -5.35,
      -0.2
     ],
     [
      -5.35,
      1.05
     ],
     [
      -5.2,
      1.2
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at19",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      -4.85,
      3.15
     ],
     [
      -5,
      3
     ],
     [
      -5.4,
      3
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at20",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      -5.3,
      -8.2
     ],
     [
      -5,
      -8.5
     ],
     [
      -5,
      -8.6
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at21",
    "layer": "F.Cu",
    "net": "I2C0_SCL",
    "path": [
     [
      3,
      -7.6
     ],
     [
      3.15,
      -7.45
     ],
     [
      3.15,
      -6.65
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at22",
    "layer": "F.Cu",
    "net": "I2C0_SCL",
    "path": [
     [
      -4.25,
      -0.25
     ],
     [
      -2.85,
      -0.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at23",
    "layer": "B.Cu",
    "net": "I2C0_SCL",
    "path": [
     [
      -2.85,
      -0.25
     ],
     [
      1.55,
      -4.65
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at24",
    "layer": "F.Cu",
    "net": "I2C0_SCL",
    "path": [
     [
      1.55,
      -4.65
     ],
     [
      2.25,
      -4.65
     ],
     [
      2.75,
      -5.15
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at25",
    "layer": "F.Cu",
    "net": "I2C0_SDA",
    "path": [
     [
      -3.5,
      -2.25
     ],
     [
      -3.35,
      -2.1
     ],
     [
      -1.9,
      -2.1
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at26",
    "layer": "F.Cu",
    "net": "I2C0_SDA",
    "path": [
     [
      -4.35,
      -1.1
     ],
     [
      -3.35,
      -2.1
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at27",
    "layer": "F.Cu",
    "net": "J1-CC1",
    "path": [
     [
      -8.05,
      -10.6
     ],
     [
      -8.05,
      -10.9
     ],
     [
      -6.6,
      -12.35
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at28",
    "layer": "F.Cu",
    "net": "J1-CC2",
    "path": [
     [
      -2.5,
      -10.6
     ],
     [
      -3.9,
      -12
     ],
     [
      -3.9,
      -12.05
     ],
     [
      -3.6,
      -12.35
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at29",
    "layer": "F.Cu",
    "net": "LED",
    "path": [
     [
      -6.15,
      8.85
     ],
     [
      -6.5,
      9.2
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at30",
    "layer": "B.Cu",
    "net": "LED",
    "path": [
     [
      -6.5,
      9.2
     ],
     [
      -5.8,
      9.9
     ],
     [
      -4.05,
      9.9
     ],
     [
      -2.9,
      8.75
     ],
     [
      -2.9,
      8.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at31",
    "layer": "F.Cu",
    "net": "LED",
    "path": [
     [
      -2.9,
      8.5
     ],
     [
      -2.45,
      8.05
     ],
     [
      -1.9,
      8.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at32",
    "layer": "F.Cu",
    "net": "U3-IO0",
    "path": [
     [
      18.4,
      -4.65
     ],
     [
      17.1,
      -4.65
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at33",
    "layer": "F.Cu",
    "net": "U3-IO0",
    "path": [
     [
      18.75,
      0.85
     ],
     [
      18.75,
      -4.15
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at34",
    "layer": "F.Cu",
    "net": "USB_D+",
    "path": [
     [
      -5.65,
      -12.89
     ],
     [
      -5.65,
      -11.8
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at35",
    "layer": "F.Cu",
    "net": "USB_D+",
    "path": [
     [
      -4.65,
      -12.89
     ],
     [
      -4.65,
      -11.8
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at36",
    "layer": "F.Cu",
    "net": "USB_D+",
    "path": [
     [
      -4.3,
      -6.9
     ],
     [
      -3.8,
      -6.9
     ],
     [
      -2.7,
      -5.8
     ],
     [
      -2.55,
      -5.8
     ],
     [
      -1.85,
      -5.1
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at37",
    "layer": "F.Cu",
    "net": "USB_D+",
    "path": [
     [
      -4.55,
      -9.15
     ],
     [
      -4.5,
      -9.1
     ],
     [
      -4.5,
      -8.9
     ],
     [
      -4.4,
      -8.8
     ],
     [
      -4.4,
      -8.2
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at38",
    "layer": "F.Cu",
    "net": "USB_D+",
    "path": [
     [
      -4.65,
      -11.8
     ],
     [
      -4.65,
      -11.7
     ],
     [
      -4.35,
      -11.4
     ],
     [
      -4.35,
      -11.35
     ],
     [
      -4.5,
      -11.2
     ],
     [
      -4.5,
      -10.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at39",
    "layer": "F.Cu",
    "net": "USB_D+",
    "path": [
     [
      -5.65,
      -11.8
     ],
     [
      -5.75,
      -11.7
     ],
     [
      -5.75,
      -11.6
     ],
     [
      -6,
      -11.35
     ],
     [
      -6,
      -11.3
     ],
     [
      -6.1,
      -11.2
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at40",
    "layer": "B.Cu",
    "net": "USB_D+",
    "path": [
     [
      -6.1,
      -11.2
     ],
     [
      -5.95,
      -11.05
     ],
     [
      -4.55,
      -11.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at41",
    "layer": "F.Cu",
    "net": "USB_D+",
    "path": [
     [
      -4.55,
      -11.05
     ],
     [
      -4.5,
      -11.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at42",
    "layer": "F.Cu",
    "net": "USB_D-",
    "path": [
     [
      -6.15,
      -12.89
     ],
     [
      -6.15,
      -11.8
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at43",
    "layer": "F.Cu",
    "net": "USB_D-",
    "path": [
     [
      -5.15,
      -12.89
     ],
     [
      -5.15,
      -11.8
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at44",
    "layer": "F.Cu",
    "net": "USB_D-",
    "path": [
     [
      -6.2,
      -6.9
     ],
     [
      -5.8,
      -6.5
     ],
     [
      -4.35,
      -6.5
     ],
     [
      -3.15,
      -5.3
     ],
     [
      -3.05,
      -5.3
     ],
     [
      -2.2,
      -4.45
     ],
     [
      -2.2,
      -4.1
     ],
     [
      -1.9,
      -3.8
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at45",
    "layer": "F.Cu",
    "net": "USB_D-",
    "path": [
     [
      -6.45,
      -9.15
     ],
     [
      -6.45,
      -8.2
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at46",
    "layer": "F.Cu",
    "net": "USB_D-",
    "path": [
     [
      -5.15,
      -11.8
     ],
     [
      -5.25,
      -11.7
     ],
     [
      -5.25,
      -11.2
     ],
     [
      -5.65,
      -10.8
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at47",
    "layer": "F.Cu",
    "net": "USB_D-",
    "path": [
     [
      -5.65,
      -10.8
     ],
     [
      -5.7,
      -10.75
     ],
     [
      -5.8,
      -10.75
     ],
     [
      -5.85,
      -10.7
     ],
     [
      -5.9,
      -10.7
     ],
     [
      -6.05,
      -10.55
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at48",
    "layer": "F.Cu",
    "net": "USB_D-",
    "path": [
     [
      -6.05,
      -10.55
     ],
     [
      -6.1,
      -10.5
     ],
     [
      -6.25,
      -10.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at49",
    "layer": "F.Cu",
    "net": "USB_D-",
    "path": [
     [
      -6.15,
      -11.8
     ],
     [
      -6.35,
      -11.8
     ],
     [
      -6.9,
      -11.25
     ],
     [
      -6.9,
      -11.2
     ],
     [
      -6.6,
      -10.9
     ],
     [
      -6.6,
      -10.85
     ],
     [
      -6.25,
      -10.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at50",
    "layer": "F.Cu",
    "net": "VBUS",
    "path": [
     [
      -5.75,
      -9.15
     ],
     [
      -5.75,
      -8.75
     ],
     [
      -5.85,
      -8.65
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at51",
    "layer": "B.Cu",
    "net": "VBUS",
    "path": [
     [
      -5.85,
      -8.65
     ],
     [
      -7.8,
      -10.6
     ],
     [
      -7.8,
      -11.1
     ],
     [
      -8.4,
      -11.7
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at52",
    "layer": "F.Cu",
    "net": "VBUS",
    "path": [
     [
      -8.4,
      -11.7
     ],
     [
      -7.75,
      -12.35
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at53",
    "layer": "F.Cu",
    "net": "VBUS",
    "path": [
     [
      -11.25,
      -9.75
     ],
     [
      -10.75,
      -10.25
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at54",
    "layer": "B.Cu",
    "net": "VBUS",
    "path": [
     [
      -10.75,
      -10.25
     ],
     [
      -8.15,
      -10.25
     ],
     [
      -7.8,
      -10.6
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at55",
    "layer": "F.Cu",
    "net": "VBUS",
    "path": [
     [
      -13.25,
      -9.05
     ],
     [
      -12.25,
      -9.05
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at56",
    "layer": "F.Cu",
    "net": "VBUS",
    "path": [
     [
      -3,
      -12.35
     ],
     [
      -2.85,
      -12.2
     ],
     [
      -3.05,
      -12
     ],
     [
      -3.05,
      -11.95
     ],
     [
      -2.95,
      -11.85
     ],
     [
      -2.85,
      -11.85
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at57",
    "layer": "B.Cu",
    "net": "VBUS",
    "path": [
     [
      -2.85,
      -11.85
     ],
     [
      -3.85,
      -10.85
     ],
     [
      -3.85,
      -10.75
     ],
     [
      -5.9,
      -8.7
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at58",
    "layer": "F.Cu",
    "net": "esp/EN",
    "path": [
     [
      -3.5,
      9.1
     ],
     [
      -1.9,
      9.1
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at59",
    "layer": "F.Cu",
    "net": "esp/EN",
    "path": [
     [
      -3.75,
      8.05
     ],
     [
      -3.75,
      8.65
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at60",
    "layer": "F.Cu",
    "net": "esp/EN",
    "path": [
     [
      -7.7,
      7.25
     ],
     [
      -6.75,
      6.3
     ],
     [
      -6.75,
      5.8
     ],
     [
      -6.35,
      5.4
     ],
     [
      -5.25,
      5.4
     ],
     [
      -5.05,
      5.6
     ],
     [
      -4.4,
      5.6
     ],
     [
      -3.75,
      6.25
     ],
     [
      -3.75,
      7.45
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at61",
    "layer": "F.Cu",
    "net": "esp/EN",
    "path": [
     [
      -7.7,
      2.25
     ],
     [
      -7.7,
      2.4
     ],
     [
      -7.85,
      2.55
     ],
     [
      -7.85,
      3.9
     ],
     [
      -6.35,
      5.4
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at62",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      -4.728,
      7.73
     ],
     [
      -4.728,
      6.405
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at63",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      -5.7,
      2.838
     ],
     [
      -6.694607,
      3.832607
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at64",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      -5.9,
      4.625
     ],
     [
      -7.057107,
      3.467893
     ]
    ],
    "width": 0.5
   }
  ],
  "vias": [
   {
    "at": [
     -0.1,
     -7.1
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av1",
    "net": "+3V3"
   },
   {
    "at": [
     -3.9,
     -3.3
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av2",
    "net": "+3V3"
   },
   {
    "at": [
     -5.5,
     9.3
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av3",
    "net": "+3V3"
   },
   {
    "at": [
     -5,
     2.4
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av4",
    "net": "+3V3"
   },
   {
    "at": [
     -4.65,
     6.95
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av5",
    "net": "GND"
   },
   {
    "at": [
     -5.2,
     1.2
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av6",
    "net": "GND"
   },
   {
    "at": [
     -5,
     -8.6
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av7",
    "net": "GND"
   },
   {
    "at": [
     5.4,
     3.44
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av8",
    "net": "GND"
   },
   {
    "at": [
     5.4,
     4.84
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av9",
    "net": "GND"
   },
   {
    "at": [
     6.8,
     3.44
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av10",
    "net": "GND"
   },
   {
    "at": [
     6.8,
     4.84
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av11",
    "net": "GND"
   },
   {
    "at": [
     -2.85,
     -0.25
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av12",
    "net": "I2C0_SCL"
   },
   {
    "at": [
     1.55,
     -4.65
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av13",
    "net": "I2C0_SCL"
   },
   {
    "at": [
     -6.5,
     9.2
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av14",
    "net": "LED"
   },
   {
    "at": [
     -2.9,
     8.5
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av15",
    "net": "LED"
   },
   {
    "at": [
     -6.1,
     -11.2
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av16",
    "net": "USB_D+"
   },
   {
    "at": [
     -4.55,
     -11.05
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av17",
    "net": "USB_D+"
   },
   {
    "at": [
     -5.85,
     -8.65
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av18",
    "net": "VBUS"
   },
   {
    "at": [
     -8.4,
     -11.7
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av19",
    "net": "VBUS"
   },
   {
    "at": [
     -10.75,
     -10.25
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av20",
    "net": "VBUS"
   },
   {
    "at": [
     -2.85,
     -11.85
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av21",
    "net": "VBUS"
   }
  ],
  "zones": [
   {
    "id": "gnd",
    "layers": [
     "F.Cu",
     "B.Cu"
    ],
    "net": "GND"
   }
  ]
 },
 "nets": [
  {
   "name": "VBUS",
   "pins": [
    "usb.VBUS",
    "ldo.VIN"
   ]
  },
  {
   "name": "+3V3",
   "pins": [
    "ldo.VOUT",
    "esp.3V3",
    "sens.VDD",
    "pu.VCC"
   ]
  },
  {
   "name": "GND",
   "pins": [
    "usb.GND",
    "ldo.GND",
    "esp.GND",
    "sens.GND",
    "led.GND"
   ]
  },
  {
   "name": "USB_D+",
   "pins": [
    "usb/j1.DP",
    "esp/u1.IO20"
   ]
  },
  {
   "name": "USB_D-",
   "pins": [
    "usb/j1.DM",
    "esp/u1.IO19"
   ]
  },
  {
   "connect": [
    "esp.i2c0",
    "sens.I2C",
    "pu.I2C"
   ]
  },
  {
   "name": "LED",
   "pins": [
    "led.IN",
    "esp.IO4"
   ]
  }
 ],
 "parameters": [
  {
   "id": "w",
   "label": "Width",
   "max": 90,
   "min": 45,
   "value": 50
  },
  {
   "id": "h",
   "label": "Height",
   "max": 70,
   "min": 35,
   "value": 40
  }
 ],
 "pinmux": {
  "esp.i2c0": {
   "SCL": "IO9",
   "SDA": "IO8"
  }
 },
 "title": "Wi-Fi temperature & humidity sensor",
 "version": 1
})json",
    R"json({
 "blocks": [
  {
   "block": "usb-c-power",
   "id": "usb"
  },
  {
   "block": "ldo-3v3",
   "id": "ldo"
  },
  {
   "block": "rp2040-core",
   "id": "mcu",
   "overrides": {
    "sw_boot": {
     "part": "ts-1088-ar02016"
    },
    "sw_run": {
     "part": "ts-1088-ar02016"
    }
   }
  },
  {
   "block": "adc-divider",
   "id": "adc"
  },
  {
   "block": "status-led",
   "id": "led"
  },
  {
   "block": "swd-header",
   "id": "swd"
  },
  {
   "block": "mounting-holes",
   "id": "holes"
  }
 ],
 "board": {
  "layers": 4,
  "netClasses": [
   {
    "id": "power",
    "nets": [
     "VBUS",
     "VSYS",
     "+3V3"
    ],
    "width": 0.5
   }
  ],
  "outline": {
   "corners": 1,
   "kind": "rect",
   "size": [
    "w",
    "h"
   ]
  },
  "process": "jlcpcb/4-layer"
 },
 "brief": [
  {
   "id": "power",
   "status": "met",
   "text": "Powered from USB-C"
  },
  {
   "id": "mcu",
   "status": "met",
   "text": "RP2040 with 16 MB flash"
  },
  {
   "id": "buttons",
   "status": "met",
   "text": "TS-1088 buttons for BOOTSEL and RUN"
  },
  {
   "id": "led",
   "status": "met",
   "text": "Green LED on GPIO25"
  },
  {
   "id": "pinout",
   "status": "assumed",
   "text": "Fits a breadboard like a Pico"
  }
 ],
 "designators": {
  "adc/c_filt": "C18",
  "adc/r_bottom": "R8",
  "adc/r_top": "R7",
  "d_vsys": "D2",
  "holes/h1": "H1",
  "holes/h2": "H2",
  "holes/h3": "H3",
  "holes/h4": "H4",
  "j1": "J3",
  "j2": "J4",
  "ldo/c_in": "C1",
  "ldo/c_out": "C2",
  "ldo/u1": "U2",
  "led/d1": "D1",
  "led/r1": "R9",
  "mcu/c_adc": "C12",
  "mcu/c_dv1": "C15",
  "mcu/c_dv2": "C16",
  "mcu/c_flash": "C17",
  "mcu/c_io1": "C5",
  "mcu/c_io2": "C6",
  "mcu/c_io3": "C7",
  "mcu/c_io4": "C8",
  "mcu/c_io5": "C9",
  "mcu/c_io6": "C10",
  "mcu/c_usb": "C11",
  "mcu/c_vin": "C13",
  "mcu/c_vout": "C14",
  "mcu/c_x1": "C3",
  "mcu/c_x2": "C4",
  "mcu/r_boot": "R6",
  "mcu/r_dm": "R5",
  "mcu/r_dp": "R4",
  "mcu/r_xout": "R3",
  "mcu/sw_boot": "SW1",
  "mcu/sw_run": "SW2",
  "mcu/u1": "U3",
  "mcu/u2": "U4",
  "mcu/y1": "Y1",
  "swd/j1": "J2",
  "usb/j1": "J1",
  "usb/r_cc1": "R1",
  "usb/r_cc2": "R2",
  "usb/u_esd": "U1"
 },
 "layout": {
  "designators": {
   "adc/c_filt": {
    "offset": [
     2.215,
     1.25
    ],
    "rotate": 0
   },
   "adc/r_bottom": {
    "offset": [
     1.226,
     1.405
    ],
    "rotate": 0
   },
   "adc/r_top": {
    "offset": [
     -1.738,
     0
    ],
    "rotate": 0
   },
   "d_vsys": {
    "offset": [
     -0.024,
     3.525
    ],
    "rotate": 0
   },
   "holes/h1": {
    "offset": [
     0.119,
     -4.125
    ],
    "rotate": 0
   },
   "holes/h2": {
    "offset": [
     -0.524,
     4.125
    ],
    "rotate": 0
   },
   "holes/h3": {
    "offset": [
     -4.482,
     -0.25
    ],
    "rotate": 0
   },
   "holes/h4": {
    "offset": [
     -0.048,
     4.125
    ],
    "rotate": 0
   },
   "j1": {
    "offset": [
     24.284,
     2.195
    ],
    "rotate": 0
   },
   "j2": {
    "offset": [
     -20.76,
     -2.195
    ],
    "rotate": 0
   },
   "ldo/c_in": {
    "offset": [
     0.143,
     -2.375
    ],
    "rotate": 0
   },
   "ldo/c_out": {
    "offset": [
     0,
     -1.825
    ],
    "rotate": 0
   },
   "ldo/u1": {
    "offset": [
     -0.024,
     0.23
    ],
    "rotate": 0
   },
   "led/d1": {
    "offset": [
     -1.703,
     1.16
    ],
    "rotate": 0
   },
   "led/r1": {
    "offset": [
     -2.441,
     -0.25
    ],
    "rotate": 0
   },
   "mcu/c_adc": {
    "offset": [
     1,
     2.965
    ],
    "rotate": 90
   },
   "mcu/c_dv1": {
    "offset": [
     0,
     1.405
    ],
    "rotate": 0
   },
   "mcu/c_dv2": {
    "offset": [
     1,
     -2.465
    ],
    "rotate": 90
   },
   "mcu/c_flash": {
    "offset": [
     -2.25,
     1.655
    ],
    "rotate": 0
   },
   "mcu/c_io1": {
    "offset": [
     0,
     -1.855
    ],
    "rotate": 0
   },
   "mcu/c_io2": {
    "offset": [
     0,
     -1.855
    ],
    "rotate": 0
   },
   "mcu/c_io3": {
    "offset": [
     2.188,
     0.25
    ],
    "rotate": 0
   },
   "mcu/c_io4": {
    "offset": [
     1.738,
     0
    ],
    "rotate": 0
   },
   "mcu/c_io5": {
    "offset": [
     0,
     2.188
    ],
    "rotate": 90
   },
   "mcu/c_io6": {
    "offset": [
     1.855,
     -0.5
    ],
    "rotate": 90
   },
   "mcu/c_usb": {
    "hidden": true
   },
   "mcu/c_vin": {
    "hidden": true
   },
   "mcu/c_vout": {
    "offset": [
     1.855,
     1.726
    ],
    "rotate": 90
   },
   "mcu/c_x1": {
    "offset": [
     0,
     -1.405
    ],
    "rotate": 0
   },
   "mcu/c_x2": {
    "offset": [
     -0.024,
     1.405
    ],
    "rotate": 0
   },
   "mcu/r_boot": {
    "offset": [
     1.691,
     -1
    ],
    "rotate": 0
   },
   "mcu/r_dm": {
    "offset": [
     1.855,
     -0.024
    ],
    "rotate": 90
   },
   "mcu/r_dp": {
    "hidden": true
   },
   "mcu/r_xout": {
    "offset": [
     2.141,
     0
    ],
    "rotate": 0
   },
   "mcu/sw_boot": {
    "offset": [
     -3.02,
     0
    ],
    "rotate": 0
   },
   "mcu/sw_run": {
    "offset": [
     -1.75,
     3.675
    ],
    "rotate": 0
   },
   "mcu/u1": {
    "offset": [
     -0.024,
     -5.465
    ],
    "rotate": 0
   },
   "mcu/u2": {
    "offset": [
     -0.048,
     0.115
    ],
    "rotate": 0
   },
   "mcu/y1": {
    "offset": [
     0.19,
     -2.725
    ],
    "rotate": 0
   },
   "swd/j1": {
    "offset": [
     0.219,
     -4.075
    ],
    "rotate": 0
   },
   "usb/j1": {
    "offset": [
     -1.908,
     0
    ],
    "rotate": 0
   },
   "usb/r_cc1": {
    "offset": [
     0.119,
     1.405
    ],
    "rotate": 0
   },
   "usb/r_cc2": {
    "offset": [
     -0.024,
     -1.405
    ],
    "rotate": 0
   },
   "usb/u_esd": {
    "offset": [
     0.869,
     2.375
    ],
    "rotate": 0
   }
  },
  "place": {
   "adc/c_filt": {
    "at": [
     7.58,
     7.52
    ],
    "rotate": 90
   },
   "adc/r_bottom": {
    "at": [
     8.09,
     5.86
    ]
   },
   "adc/r_top": {
    "at": [
     -20.8,
     10.25
    ],
    "rotate": 270
   },
   "d_vsys": {
    "at": [
     -20.8,
     4.95
    ],
    "rotate": 270
   },
   "holes/h1": {
    "at": [
     -32.05,
     10.8
    ]
   },
   "holes/h2": {
    "at": [
     31.8,
     -11.05
    ]
   },
   "holes/h3": {
    "at": [
     31.8,
     11.05
    ]
   },
   "holes/h4": {
    "at": [
     -32.05,
     -10.8
    ]
   },
   "j1": {
    "at": [
     -21.45,
     -13.08
    ],
    "rotate": 90
   },
   "j2": {
    "at": [
     24.9,
     13.08
    ],
    "rotate": 270
   },
   "ldo/c_in": {
    "at": [
     -18.2,
     2.1
    ],
    "rotate": 270
   },
   "ldo/c_out": {
    "at": [
     -7.55,
     7.6
    ]
   },
   "ldo/u1": {
    "at": [
     -15.05,
     7.6
    ]
   },
   "led/d1": {
    "at": [
     2.15,
     9.1
    ],
    "rotate": 270
   },
   "led/r1": {
    "at": [
     2.15,
     6.39
    ],
    "rotate": 90
   },
   "mcu/c_adc": {
    "at": [
     2.84,
     4.56
    ],
    "rotate": 180
   },
   "mcu/c_dv1": {
    "at": [
     16.16,
     2.08
    ]
   },
   "mcu/c_dv2": {
    "at": [
     2.84,
     -3.05
    ],
    "rotate": 180
   },
   "mcu/c_flash": {
    "at": [
     0.48,
     -0.22
    ]
   },
   "mcu/c_io1": {
    "at": [
     6.62,
     -7.67
    ],
    "rotate": 270
   },
   "mcu/c_io2": {
    "at": [
     10.78,
     -7.67
    ],
    "rotate": 270
   },
   "mcu/c_io3": {
    "at": [
     16.16,
     0.52
    ]
   },
   "mcu/c_io4": {
    "at": [
     11.1,
     6.31
    ],
    "rotate": 90
   },
   "mcu/c_io5": {
    "at": [
     6.02,
     6.31
    ],
    "rotate": 90
   },
   "mcu/c_io6": {
    "at": [
     2.84,
     -1.49
    ],
    "rotate": 180
   },
   "mcu/c_usb": {
    "at": [
     2.84,
     -0.28
    ],
    "rotate": 180
   },
   "mcu/c_vin": {
    "at": [
     2.84,
     3.35
    ],
    "rotate": 180
   },
   "mcu/c_vout": {
    "at": [
     2.84,
     2.14
    ],
    "rotate": 180
   },
   "mcu/c_x1": {
    "at": [
     16.16,
     -3.33
    ],
    "rotate": 180
   },
   "mcu/c_x2": {
    "at": [
     22.32,
     -5.63
    ]
   },
   "mcu/r_boot": {
    "at": [
     0.05,
     -3.5
    ],
    "rotate": 270
   },
   "mcu/r_dm": {
    "at": [
     2.84,
     0.93
    ],
    "rotate": 180
   },
   "mcu/r_dp": {
    "at": [
     0.73,
     2.07
    ],
    "rotate": 180
   },
   "mcu/r_xout": {
    "at": [
     16.16,
     -0.69
    ]
   },
   "mcu/sw_boot": {
    "at": [
     0,
     -8.55
    ],
    "rotate": 270
   },
   "mcu/sw_run": {
    "at": [
     -0.85,
     6.15
    ],
    "rotate": 270
   },
   "mcu/u1": {
    "at": [
     9.5,
     -0.35
    ],
    "rotate": 90
   },
   "mcu/u2": {
    "at": [
     -5.6,
     -2.13
    ]
   },
   "mcu/y1": {
    "at": [
     19.24,
     -4.48
    ],
    "rotate": 270
   },
   "swd/j1": {
    "at": [
     31.78,
     3
    ],
    "rotate": 270
   },
   "usb/j1": {
    "at": [
     -29.96,
     0.2
    ],
    "rotate": 270
   },
   "usb/r_cc1": {
    "at": [
     -25.84,
     3.2
    ]
   },
   "usb/r_cc2": {
    "at": [
     -25.84,
     -2.82
    ]
   },
   "usb/u_esd": {
    "at": [
     -24.67,
     0.42
    ],
    "rotate": 180
   }
  },
  "tracks": [
   {
    "auto": true,
    "id": "at1",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      6.9,
      -3.788
     ],
     [
      6.9,
      -5.4
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at3",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      12.938,
      -0.15
     ],
     [
      13.9,
      -0.15
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at5",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      6.9,
      3.088
     ],
     [
      6.9,
      4.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at6",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      6.062,
      2.25
     ],
     [
      5.1,
      2.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at7",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      6.062,
      1.85
     ],
     [
      5.1,
      1.85
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at8",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      6.062,
      0.25
     ],
     [
      5.1,
      0.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at9",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      6.062,
      -0.15
     ],
     [
      5.1,
      -0.15
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at10",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      -12.8,
      9.45
     ],
     [
      -13.2,
      9.85
     ],
     [
      -13.2,
      12.25
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at11",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      -9.6,
      7.6
     ],
     [
      -10.9,
      7.6
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at12",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      -17.25,
      8.25
     ],
     [
      -14.8,
      8.25
     ],
     [
      -13.2,
      9.85
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at13",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      -2.7,
      0.05
     ],
     [
      -9,
      6.35
     ],
     [
      -9,
      6.7
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at14",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      -0.25,
      -0.25
     ],
     [
      -1.2,
      -0.25
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at15",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      3.15,
      -0.6
     ],
     [
      3.15,
      -1.85
     ],
     [
      2.8,
      -2.2
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at16",
    "layer": "In1.Cu",
    "net": "+3V3",
    "path": [
     [
      2.8,
      -2.2
     ],
     [
      2.15,
      -1.55
     ],
     [
      0.15,
      -1.55
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at17",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      0.15,
      -1.55
     ],
     [
      0.15,
      -0.5
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at18",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      6.062,
      -0.15
     ],
     [
      6.95,
      -0.15
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at19",
    "layer": "B.Cu",
    "net": "+3V3",
    "path": [
     [
      6.95,
      -0.15
     ],
     [
      5.55,
      -0.15
     ],
     [
      4.15,
      -1.55
     ],
     [
      3.45,
      -1.55
     ],
     [
      2.8,
      -2.2
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at20",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      5.1,
      0.25
     ],
     [
      4.95,
      0.1
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at21",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      4.95,
      0.1
     ],
     [
      4.95,
      0.05
     ],
     [
      5,
      0
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at22",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      5,
      0
     ],
     [
      5.1,
      -0.1
     ],
     [
      5.1,
      -0.15
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at23",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      5.1,
      1.85
     ],
     [
      4.95,
      2
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at24",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      4.95,
      2
     ],
     [
      4.85,
      2.1
     ],
     [
      4.7,
      2.1
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at25",
    "layer": "B.Cu",
    "net": "+3V3",
    "path": [
     [
      4.7,
      2.1
     ],
     [
      4.4,
      1.8
     ],
     [
      4.4,
      1
     ],
     [
      5.55,
      -0.15
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at26",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      5.1,
      2.25
     ],
     [
      4.9,
      2.05
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at27",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      3.6,
      3.55
     ],
     [
      4.25,
      3.55
     ],
     [
      4.4,
      3.7
     ],
     [
      4.9,
      3.7
     ],
     [
      5.65,
      2.95
     ],
     [
      5.65,
      2.9
     ],
     [
      4.85,
      2.1
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at28",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      3.5,
      4.25
     ],
     [
      3.5,
      3.65
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at29",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      6.9,
      4.05
     ],
     [
      6.85,
      4.1
     ],
     [
      6.8,
      4.1
     ],
     [
      6.75,
      4.05
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at30",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      6.75,
      4.05
     ],
     [
      5.65,
      2.95
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at31",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      6.3,
      6.05
     ],
     [
      6.4,
      6.05
     ],
     [
      6.8,
      6.45
     ],
     [
      6.8,
      6.5
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at32",
    "layer": "In2.Cu",
    "net": "+3V3",
    "path": [
     [
      6.8,
      6.5
     ],
     [
      6.8,
      4.3
     ],
     [
      6.7,
      4.2
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at33",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      6.7,
      4.2
     ],
     [
      6.7,
      4.1
     ],
     [
      6.75,
      4.05
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at34",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      10.5,
      3.088
     ],
     [
      10.5,
      2.2
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at35",
    "layer": "In2.Cu",
    "net": "+3V3",
    "path": [
     [
      10.5,
      2.2
     ],
     [
      7.95,
      4.75
     ],
     [
      6.8,
      4.75
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at36",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      10.8,
      5.6
     ],
     [
      10.3,
      5.6
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at37",
    "layer": "In2.Cu",
    "net": "+3V3",
    "path": [
     [
      10.3,
      5.6
     ],
     [
      8.7,
      4
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at38",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      13.9,
      -0.15
     ],
     [
      14.25,
      -0.15
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at39",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      14.25,
      -0.15
     ],
     [
      14.85,
      -0.15
     ],
     [
      16.35,
      1.35
     ],
     [
      17.05,
      1.35
     ],
     [
      17.45,
      1.75
     ],
     [
      17.45,
      2.25
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at40",
    "layer": "B.Cu",
    "net": "+3V3",
    "path": [
     [
      17.45,
      2.25
     ],
     [
      15.9,
      2.25
     ],
     [
      15.85,
      2.2
     ],
     [
      15.2,
      2.2
     ],
     [
      12.65,
      4.75
     ],
     [
      12.15,
      4.75
     ],
     [
      10.6,
      3.2
     ],
     [
      10.6,
      2.3
     ],
     [
      10.5,
      2.2
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at41",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      6.9,
      -5.4
     ],
     [
      6.8,
      -5.4
     ],
     [
      6.75,
      -5.35
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at42",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      6.75,
      -5.35
     ],
     [
      6.7,
      -5.3
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at43",
    "layer": "B.Cu",
    "net": "+3V3",
    "path": [
     [
      6.7,
      -5.3
     ],
     [
      6,
      -6
     ],
     [
      4.15,
      -6
     ],
     [
      2.5,
      -4.35
     ],
     [
      2.5,
      -2.5
     ],
     [
      2.8,
      -2.2
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at44",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      6.3,
      -7.35
     ],
     [
      5.75,
      -7.35
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at45",
    "layer": "B.Cu",
    "net": "+3V3",
    "path": [
     [
      5.75,
      -7.35
     ],
     [
      5.75,
      -6
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at46",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      10.5,
      -3.788
     ],
     [
      10.5,
      -2.9
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at47",
    "layer": "B.Cu",
    "net": "+3V3",
    "path": [
     [
      10.5,
      -2.9
     ],
     [
      10.4,
      -3
     ],
     [
      10.4,
      -3.2
     ],
     [
      8.15,
      -5.45
     ],
     [
      6.85,
      -5.45
     ],
     [
      6.7,
      -5.3
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at48",
    "layer": "F.Cu",
    "net": "+3V3",
    "path": [
     [
      10.5,
      -7.1
     ],
     [
      10,
      -7.1
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at49",
    "layer": "B.Cu",
    "net": "+3V3",
    "path": [
     [
      10,
      -7.1
     ],
     [
      8.25,
      -5.35
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at50",
    "layer": "F.Cu",
    "net": "C4-1",
    "path": [
     [
      21.55,
      -5.65
     ],
     [
      20.6,
      -5.65
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at51",
    "layer": "F.Cu",
    "net": "C4-1",
    "path": [
     [
      16.85,
      -1
     ],
     [
      18.25,
      -2.4
     ],
     [
      18.9,
      -2.4
     ],
     [
      19.3,
      -2.8
     ],
     [
      19.3,
      -4.75
     ],
     [
      19.65,
      -5.1
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at52",
    "layer": "F.Cu",
    "net": "D1-A",
    "path": [
     [
      2.15,
      7.15
     ],
     [
      2.15,
      7.9
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at53",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      -29.3,
      3.7
     ],
     [
      -29.3,
      4
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at54",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      -29.3,
      -3.3
     ],
     [
      -29.3,
      -3.6
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at55",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      1.55,
      4.55
     ],
     [
      1.6,
      4.6
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at56",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      12.55,
      -1.35
     ],
     [
      11.95,
      -1.35
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at57",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      0.8,
      0.1
     ],
     [
      0.35,
      0.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at58",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      2.5,
      -0.6
     ],
     [
      2.5,
      -1.15
     ],
     [
      2.55,
      -1.2
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at59",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      2.55,
      2.45
     ],
     [
      2.55,
      3.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at60",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      2.1,
      -2.85
     ],
     [
      1.35,
      -2.85
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at61",
    "layer": "F.Cu",
    "net": "GP0",
    "path": [
     [
      7.3,
      -3.788
     ],
     [
      7.3,
      -5.4
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at62",
    "layer": "F.Cu",
    "net": "GP0",
    "path": [
     [
      7.3,
      -5.4
     ],
     [
      7.3,
      -5.45
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at63",
    "layer": "F.Cu",
    "net": "GP0",
    "path": [
     [
      7.3,
      -5.45
     ],
     [
      7.3,
      -5.6
     ],
     [
      7,
      -5.9
     ],
     [
      1.8,
      -5.9
     ],
     [
      1.4,
      -5.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at64",
    "layer": "In1.Cu",
    "net": "GP0",
    "path": [
     [
      1.4,
      -5.5
     ],
     [
      -5.05,
      -11.95
     ],
     [
      -20.3,
      -11.95
     ],
     [
      -20.6,
      -12.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at65",
    "layer": "F.Cu",
    "net": "GP1",
    "path": [
     [
      7.7,
      -3.788
     ],
     [
      7.7,
      -5.4
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at66",
    "layer": "F.Cu",
    "net": "GP1",
    "path": [
     [
      7.7,
      -5.4
     ],
     [
      7.7,
      -5.45
     ],
     [
      7.75,
      -5.5
     ],
     [
      7.75,
      -5.6
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at67",
    "layer": "F.Cu",
    "net": "GP1",
    "path": [
     [
      7.75,
      -5.6
     ],
     [
      7.75,
      -6.05
     ],
     [
      7.35,
      -6.45
     ],
     [
      1.8,
      -6.45
     ],
     [
      -0.2,
      -8.45
     ],
     [
      -14.25,
      -8.45
     ],
     [
      -16.75,
      -10.95
     ],
     [
      -18,
      -10.95
     ],
     [
      -18.9,
      -11.85
     ],
     [
      -18.9,
      -12.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at68",
    "layer": "F.Cu",
    "net": "GP10",
    "path": [
     [
      11.7,
      -3.788
     ],
     [
      11.7,
      -5.4
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at69",
    "layer": "F.Cu",
    "net": "GP10",
    "path": [
     [
      11.7,
      -5.4
     ],
     [
      11.7,
      -5.45
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at70",
    "layer": "F.Cu",
    "net": "GP10",
    "path": [
     [
      11.7,
      -5.45
     ],
     [
      11.7,
      -6.6
     ],
     [
      12.95,
      -7.85
     ],
     [
      12.95,
      -8.45
     ],
     [
      11.6,
      -9.8
     ],
     [
      11.6,
      -12.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at71",
    "layer": "F.Cu",
    "net": "GP11",
    "path": [
     [
      12.1,
      -3.788
     ],
     [
      12.1,
      -5.4
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at72",
    "layer": "F.Cu",
    "net": "GP11",
    "path": [
     [
      12.1,
      -5.4
     ],
     [
      12.15,
      -5.45
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at73",
    "layer": "F.Cu",
    "net": "GP11",
    "path": [
     [
      12.15,
      -5.45
     ],
     [
      14.1,
      -7.4
     ],
     [
      14.1,
      -12.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at74",
    "layer": "F.Cu",
    "net": "GP12",
    "path": [
     [
      12.938,
      -2.95
     ],
     [
      13.9,
      -2.95
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at75",
    "layer": "F.Cu",
    "net": "GP12",
    "path": [
     [
      13.9,
      -2.95
     ],
     [
      13.95,
      -3
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at76",
    "layer": "F.Cu",
    "net": "GP12",
    "path": [
     [
      13.95,
      -3
     ],
     [
      14.45,
      -3.5
     ],
     [
      14.45,
      -7.2
     ],
     [
      16.65,
      -9.4
     ],
     [
      16.65,
      -12.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at78",
    "layer": "F.Cu",
    "net": "GP13",
    "path": [
     [
      12.938,
      -2.55
     ],
     [
      12.05,
      -2.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at79",
    "layer": "B.Cu",
    "net": "GP13",
    "path": [
     [
      12.05,
      -2.55
     ],
     [
      19.15,
      -9.65
     ],
     [
      19.15,
      -12.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at80",
    "layer": "F.Cu",
    "net": "GP14",
    "path": [
     [
      12.938,
      -2.15
     ],
     [
      13.9,
      -2.15
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at81",
    "layer": "F.Cu",
    "net": "GP14",
    "path": [
     [
      13.9,
      -2.15
     ],
     [
      13.95,
      -2.2
     ],
     [
      14.1,
      -2.2
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at82",
    "layer": "F.Cu",
    "net": "GP14",
    "path": [
     [
      14.1,
      -2.2
     ],
     [
      14.9,
      -2.2
     ],
     [
      15.3,
      -2.6
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at83",
    "layer": "In1.Cu",
    "net": "GP14",
    "path": [
     [
      15.3,
      -2.6
     ],
     [
      15.3,
      -3.7
     ],
     [
      23.95,
      -12.35
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at84",
    "layer": "F.Cu",
    "net": "GP15",
    "path": [
     [
      12.938,
      -1.75
     ],
     [
      13.9,
      -1.75
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at85",
    "layer": "F.Cu",
    "net": "GP15",
    "path": [
     [
      13.9,
      -1.75
     ],
     [
      13.95,
      -1.75
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at86",
    "layer": "F.Cu",
    "net": "GP15",
    "path": [
     [
      13.95,
      -1.75
     ],
     [
      14.15,
      -1.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at87",
    "layer": "In2.Cu",
    "net": "GP15",
    "path": [
     [
      14.15,
      -1.55
     ],
     [
      15.2,
      -1.55
     ],
     [
      26.2,
      -12.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at89",
    "layer": "F.Cu",
    "net": "GP16",
    "path": [
     [
      12.938,
      1.85
     ],
     [
      12.05,
      1.85
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at90",
    "layer": "In1.Cu",
    "net": "GP16",
    "path": [
     [
      12.05,
      1.85
     ],
     [
      13.35,
      3.15
     ],
     [
      14.95,
      3.15
     ],
     [
      24.05,
      12.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at91",
    "layer": "F.Cu",
    "net": "GP17",
    "path": [
     [
      12.938,
      2.25
     ],
     [
      13.9,
      2.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at92",
    "layer": "F.Cu",
    "net": "GP17",
    "path": [
     [
      13.9,
      2.25
     ],
     [
      13.95,
      2.3
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at93",
    "layer": "F.Cu",
    "net": "GP17",
    "path": [
     [
      13.95,
      2.3
     ],
     [
      22.35,
      10.7
     ],
     [
      22.35,
      12.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at94",
    "layer": "F.Cu",
    "net": "GP18",
    "path": [
     [
      12.1,
      3.088
     ],
     [
      12.1,
      4.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at95",
    "layer": "F.Cu",
    "net": "GP18",
    "path": [
     [
      12.1,
      4.05
     ],
     [
      12.15,
      4.1
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at96",
    "layer": "F.Cu",
    "net": "GP18",
    "path": [
     [
      12.15,
      4.1
     ],
     [
      17.25,
      9.2
     ],
     [
      17.25,
      12.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at97",
    "layer": "F.Cu",
    "net": "GP19",
    "path": [
     [
      11.7,
      3.088
     ],
     [
      11.7,
      4.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at98",
    "layer": "F.Cu",
    "net": "GP19",
    "path": [
     [
      11.7,
      4.05
     ],
     [
      11.7,
      4.1
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at99",
    "layer": "F.Cu",
    "net": "GP19",
    "path": [
     [
      11.7,
      4.1
     ],
     [
      11.7,
      4.35
     ],
     [
      12.1,
      4.75
     ],
     [
      12.15,
      4.75
     ],
     [
      14.75,
      7.35
     ],
     [
      14.75,
      12.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at101",
    "layer": "F.Cu",
    "net": "GP2",
    "path": [
     [
      8.1,
      -3.788
     ],
     [
      8.1,
      -2.9
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at102",
    "layer": "In2.Cu",
    "net": "GP2",
    "path": [
     [
      8.1,
      -2.9
     ],
     [
      4.7,
      -6.3
     ],
     [
      -7.05,
      -6.3
     ],
     [
      -13.25,
      -12.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at104",
    "layer": "F.Cu",
    "net": "GP20",
    "path": [
     [
      11.3,
      3.088
     ],
     [
      11.3,
      2.2
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at105",
    "layer": "In1.Cu",
    "net": "GP20",
    "path": [
     [
      11.3,
      2.2
     ],
     [
      11.1,
      2.4
     ],
     [
      11.1,
      11.95
     ],
     [
      11.65,
      12.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at106",
    "layer": "F.Cu",
    "net": "GP21",
    "path": [
     [
      10.9,
      3.088
     ],
     [
      10.9,
      4.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at107",
    "layer": "F.Cu",
    "net": "GP21",
    "path": [
     [
      10.9,
      4.05
     ],
     [
      10.9,
      4.1
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at108",
    "layer": "F.Cu",
    "net": "GP21",
    "path": [
     [
      10.9,
      4.1
     ],
     [
      10.9,
      4.25
     ],
     [
      11.4,
      4.75
     ],
     [
      11.5,
      4.75
     ],
     [
      12.9,
      6.15
     ],
     [
      12.95,
      6.15
     ],
     [
      13.25,
      6.45
     ],
     [
      13.25,
      9.45
     ],
     [
      10.2,
      12.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at109",
    "layer": "F.Cu",
    "net": "GP22",
    "path": [
     [
      10.1,
      3.088
     ],
     [
      10.1,
      4.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at110",
    "layer": "F.Cu",
    "net": "GP22",
    "path": [
     [
      10.1,
      4.05
     ],
     [
      10.05,
      4.1
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at111",
    "layer": "F.Cu",
    "net": "GP22",
    "path": [
     [
      10.05,
      4.1
     ],
     [
      9.95,
      4.2
     ],
     [
      9.9,
      4.2
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at112",
    "layer": "In1.Cu",
    "net": "GP22",
    "path": [
     [
      9.9,
      4.2
     ],
     [
      9.9,
      5.15
     ],
     [
      4.6,
      10.45
     ],
     [
      4.6,
      12.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at113",
    "layer": "F.Cu",
    "net": "GP26",
    "path": [
     [
      8.5,
      3.088
     ],
     [
      8.5,
      4.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at114",
    "layer": "F.Cu",
    "net": "GP26",
    "path": [
     [
      8.5,
      4.05
     ],
     [
      8.5,
      4.1
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at115",
    "layer": "F.Cu",
    "net": "GP26",
    "path": [
     [
      8.5,
      4.1
     ],
     [
      8.5,
      4.9
     ],
     [
      8.65,
      5.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at116",
    "layer": "In1.Cu",
    "net": "GP26",
    "path": [
     [
      8.65,
      5.05
     ],
     [
      7.8,
      5.9
     ],
     [
      6.55,
      5.9
     ],
     [
      0,
      12.45
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at118",
    "layer": "F.Cu",
    "net": "GP27",
    "path": [
     [
      8.1,
      3.088
     ],
     [
      8.1,
      2.2
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at119",
    "layer": "B.Cu",
    "net": "GP27",
    "path": [
     [
      8.1,
      2.2
     ],
     [
      7.8,
      2.5
     ],
     [
      7.8,
      3.95
     ],
     [
      -0.2,
      11.95
     ],
     [
      -1.9,
      11.95
     ],
     [
      -2.45,
      12.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at120",
    "layer": "F.Cu",
    "net": "GP28",
    "path": [
     [
      7.7,
      3.088
     ],
     [
      7.7,
      4.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at121",
    "layer": "F.Cu",
    "net": "GP28",
    "path": [
     [
      7.7,
      4.05
     ],
     [
      7.7,
      4.1
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at122",
    "layer": "F.Cu",
    "net": "GP28",
    "path": [
     [
      7.7,
      4.1
     ],
     [
      7.7,
      4.75
     ],
     [
      7.4,
      5.05
     ],
     [
      6.7,
      5.05
     ],
     [
      6.35,
      4.7
     ],
     [
      4.65,
      4.7
     ],
     [
      3.95,
      5.4
     ],
     [
      2.6,
      5.4
     ],
     [
      2.5,
      5.3
     ],
     [
      1.65,
      5.3
     ],
     [
      -0.6,
      7.55
     ],
     [
      -2.55,
      7.55
     ],
     [
      -5.95,
      10.95
     ],
     [
      -7.2,
      10.95
     ],
     [
      -8.1,
      11.85
     ],
     [
      -8.1,
      12.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at123",
    "layer": "F.Cu",
    "net": "GP3",
    "path": [
     [
      8.5,
      -3.788
     ],
     [
      8.5,
      -5.4
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at124",
    "layer": "F.Cu",
    "net": "GP3",
    "path": [
     [
      8.5,
      -5.4
     ],
     [
      8.5,
      -5.45
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at125",
    "layer": "F.Cu",
    "net": "GP3",
    "path": [
     [
      8.5,
      -5.45
     ],
     [
      8.5,
      -6.1
     ],
     [
      7.45,
      -7.15
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at126",
    "layer": "B.Cu",
    "net": "GP3",
    "path": [
     [
      7.45,
      -7.15
     ],
     [
      2.65,
      -11.95
     ],
     [
      -1.05,
      -11.95
     ],
     [
      -2.05,
      -10.95
     ],
     [
      -9.15,
      -10.95
     ],
     [
      -10.7,
      -12.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at128",
    "layer": "F.Cu",
    "net": "GP4",
    "path": [
     [
      8.9,
      -3.788
     ],
     [
      8.9,
      -2.9
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at129",
    "layer": "In2.Cu",
    "net": "GP4",
    "path": [
     [
      8.9,
      -2.9
     ],
     [
      8.6,
      -3.2
     ],
     [
      8.6,
      -4.25
     ],
     [
      6.1,
      -6.75
     ],
     [
      -2.4,
      -6.75
     ],
     [
      -8.15,
      -12.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at130",
    "layer": "F.Cu",
    "net": "GP5",
    "path": [
     [
      9.3,
      -3.788
     ],
     [
      9.3,
      -5.4
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at131",
    "layer": "F.Cu",
    "net": "GP5",
    "path": [
     [
      9.3,
      -5.4
     ],
     [
      9.3,
      -5.45
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at132",
    "layer": "F.Cu",
    "net": "GP5",
    "path": [
     [
      9.3,
      -5.45
     ],
     [
      9.3,
      -6.1
     ],
     [
      8.2,
      -7.2
     ],
     [
      8.2,
      -7.3
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at133",
    "layer": "In2.Cu",
    "net": "GP5",
    "path": [
     [
      8.2,
      -7.3
     ],
     [
      3.55,
      -11.95
     ],
     [
      -5.05,
      -11.95
     ],
     [
      -5.6,
      -12.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at135",
    "layer": "F.Cu",
    "net": "GP6",
    "path": [
     [
      9.7,
      -3.788
     ],
     [
      9.7,
      -2.9
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at136",
    "layer": "In1.Cu",
    "net": "GP6",
    "path": [
     [
      9.7,
      -2.9
     ],
     [
      9.4,
      -3.2
     ],
     [
      9.4,
      -3.45
     ],
     [
      6.1,
      -6.75
     ],
     [
      5.2,
      -6.75
     ],
     [
      -0.55,
      -12.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at137",
    "layer": "F.Cu",
    "net": "GP7",
    "path": [
     [
      10.1,
      -3.788
     ],
     [
      10.1,
      -5.4
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at138",
    "layer": "F.Cu",
    "net": "GP7",
    "path": [
     [
      10.1,
      -5.4
     ],
     [
      10.1,
      -5.45
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at139",
    "layer": "F.Cu",
    "net": "GP7",
    "path": [
     [
      10.1,
      -5.45
     ],
     [
      10.1,
      -6.1
     ],
     [
      8.8,
      -7.4
     ],
     [
      8.8,
      -7.65
     ],
     [
      8.7,
      -7.75
     ],
     [
      8.7,
      -8.55
     ],
     [
      5.25,
      -12
     ],
     [
      4.3,
      -12
     ],
     [
      4.25,
      -11.95
     ],
     [
      2.55,
      -11.95
     ],
     [
      2,
      -12.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at140",
    "layer": "F.Cu",
    "net": "GP8",
    "path": [
     [
      10.9,
      -3.788
     ],
     [
      10.9,
      -5.4
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at141",
    "layer": "F.Cu",
    "net": "GP8",
    "path": [
     [
      10.9,
      -5.4
     ],
     [
      10.9,
      -5.45
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at142",
    "layer": "F.Cu",
    "net": "GP8",
    "path": [
     [
      10.9,
      -5.45
     ],
     [
      10.9,
      -6
     ],
     [
      11.05,
      -6.15
     ],
     [
      11.05,
      -6.5
     ],
     [
      11.35,
      -6.8
     ],
     [
      11.35,
      -6.85
     ],
     [
      11.7,
      -7.2
     ],
     [
      11.7,
      -7.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at143",
    "layer": "In2.Cu",
    "net": "GP8",
    "path": [
     [
      11.7,
      -7.5
     ],
     [
      10.65,
      -7.5
     ],
     [
      6.15,
      -12
     ],
     [
      5.05,
      -12
     ],
     [
      4.55,
      -12.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at145",
    "layer": "F.Cu",
    "net": "GP9",
    "path": [
     [
      11.3,
      -3.788
     ],
     [
      11.3,
      -2.9
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at146",
    "layer": "In1.Cu",
    "net": "GP9",
    "path": [
     [
      11.3,
      -2.9
     ],
     [
      11.1,
      -3.1
     ],
     [
      11.1,
      -8.45
     ],
     [
      7.05,
      -12.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at147",
    "layer": "F.Cu",
    "net": "J1-CC1",
    "path": [
     [
      -26.6,
      2.95
     ],
     [
      -26.9,
      2.65
     ],
     [
      -27.1,
      2.65
     ],
     [
      -28.35,
      1.4
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at148",
    "layer": "F.Cu",
    "net": "J1-CC2",
    "path": [
     [
      -26.6,
      -2.6
     ],
     [
      -26.9,
      -2.6
     ],
     [
      -28.05,
      -1.45
     ],
     [
      -28.1,
      -1.45
     ],
     [
      -28.25,
      -1.6
     ],
     [
      -28.3,
      -1.6
     ],
     [
      -28.35,
      -1.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at150",
    "layer": "F.Cu",
    "net": "LED",
    "path": [
     [
      8.9,
      3.088
     ],
     [
      8.9,
      2.2
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at151",
    "layer": "In1.Cu",
    "net": "LED",
    "path": [
     [
      8.9,
      2.2
     ],
     [
      8.6,
      2.5
     ],
     [
      8.6,
      3.15
     ],
     [
      5.9,
      5.85
     ],
     [
      3.15,
      5.85
     ],
     [
      2.95,
      6.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at152",
    "layer": "F.Cu",
    "net": "LED",
    "path": [
     [
      2.95,
      6.05
     ],
     [
      2.45,
      6.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at153",
    "layer": "F.Cu",
    "net": "R6-2",
    "path": [
     [
      0.05,
      -4.25
     ],
     [
      0.05,
      -5.8
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at154",
    "layer": "F.Cu",
    "net": "RUN",
    "path": [
     [
      12.938,
      1.45
     ],
     [
      13.9,
      1.45
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at155",
    "layer": "F.Cu",
    "net": "RUN",
    "path": [
     [
      -0.15,
      8.9
     ],
     [
      -0.15,
      10.2
     ],
     [
      1.9,
      12.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at156",
    "layer": "F.Cu",
    "net": "RUN",
    "path": [
     [
      13.9,
      1.45
     ],
     [
      13.95,
      1.45
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at157",
    "layer": "F.Cu",
    "net": "RUN",
    "path": [
     [
      13.95,
      1.45
     ],
     [
      14.1,
      1.45
     ],
     [
      14.2,
      1.55
     ],
     [
      14.55,
      1.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at158",
    "layer": "In2.Cu",
    "net": "RUN",
    "path": [
     [
      14.55,
      1.55
     ],
     [
      14.6,
      1.6
     ],
     [
      14.6,
      2.8
     ],
     [
      8.5,
      8.9
     ],
     [
      1,
      8.9
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at159",
    "layer": "F.Cu",
    "net": "RUN",
    "path": [
     [
      1,
      8.9
     ],
     [
      0.15,
      8.9
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at160",
    "layer": "F.Cu",
    "net": "RUN",
    "path": [
     [
      28.9,
      1.6
     ],
     [
      19.4,
      1.6
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at161",
    "layer": "In1.Cu",
    "net": "RUN",
    "path": [
     [
      19.4,
      1.6
     ],
     [
      14.6,
      1.6
     ],
     [
      14.55,
      1.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at162",
    "layer": "F.Cu",
    "net": "SWD_SWCLK",
    "path": [
     [
      12.938,
      0.65
     ],
     [
      13.9,
      0.65
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at163",
    "layer": "F.Cu",
    "net": "SWD_SWCLK",
    "path": [
     [
      13.9,
      0.65
     ],
     [
      13.95,
      0.65
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at164",
    "layer": "F.Cu",
    "net": "SWD_SWCLK",
    "path": [
     [
      13.95,
      0.65
     ],
     [
      14.35,
      0.65
     ],
     [
      14.45,
      0.75
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at165",
    "layer": "In2.Cu",
    "net": "SWD_SWCLK",
    "path": [
     [
      14.45,
      0.75
     ],
     [
      15.75,
      0.75
     ],
     [
      15.85,
      0.65
     ],
     [
      24.6,
      0.65
     ],
     [
      25,
      1.05
     ],
     [
      30.95,
      1.05
     ],
     [
      32.45,
      2.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at166",
    "layer": "F.Cu",
    "net": "SWD_SWCLK",
    "path": [
     [
      32.45,
      2.55
     ],
     [
      32.45,
      2.2
     ],
     [
      32.7,
      1.95
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at168",
    "layer": "F.Cu",
    "net": "SWD_SWDIO",
    "path": [
     [
      12.938,
      1.05
     ],
     [
      12.05,
      1.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at169",
    "layer": "In2.Cu",
    "net": "SWD_SWDIO",
    "path": [
     [
      12.05,
      1.05
     ],
     [
      13.2,
      1.05
     ],
     [
      14.15,
      0.1
     ],
     [
      24.8,
      0.1
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at170",
    "layer": "F.Cu",
    "net": "SWD_SWDIO",
    "path": [
     [
      24.8,
      0.1
     ],
     [
      28.3,
      0.1
     ],
     [
      28.85,
      -0.45
     ],
     [
      33.45,
      -0.45
     ],
     [
      33.95,
      0.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at171",
    "layer": "F.Cu",
    "net": "U3-QSPI_SCLK",
    "path": [
     [
      6.062,
      -1.35
     ],
     [
      5.1,
      -1.35
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at172",
    "layer": "F.Cu",
    "net": "U3-QSPI_SCLK",
    "path": [
     [
      5.1,
      -1.35
     ],
     [
      5.05,
      -1.35
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at173",
    "layer": "F.Cu",
    "net": "U3-QSPI_SCLK",
    "path": [
     [
      5.05,
      -1.35
     ],
     [
      4.4,
      -1.35
     ],
     [
      3.7,
      -2.05
     ],
     [
      3.7,
      -2.3
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at174",
    "layer": "In1.Cu",
    "net": "U3-QSPI_SCLK",
    "path": [
     [
      3.7,
      -2.3
     ],
     [
      3.2,
      -2.8
     ],
     [
      1.3,
      -2.8
     ],
     [
      0.7,
      -2.2
     ],
     [
      -0.3,
      -2.2
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at175",
    "layer": "F.Cu",
    "net": "U3-QSPI_SCLK",
    "path": [
     [
      -0.3,
      -2.2
     ],
     [
      -1.4,
      -2.2
     ],
     [
      -1.7,
      -2.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at177",
    "layer": "F.Cu",
    "net": "U3-QSPI_SD0",
    "path": [
     [
      6.062,
      -1.75
     ],
     [
      6.95,
      -1.75
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at178",
    "layer": "In2.Cu",
    "net": "U3-QSPI_SD0",
    "path": [
     [
      6.95,
      -1.75
     ],
     [
      4.3,
      -1.75
     ],
     [
      4.1,
      -1.55
     ],
     [
      1.5,
      -1.55
     ],
     [
      -0.2,
      -3.25
     ],
     [
      -0.2,
      -3.3
     ],
     [
      -0.75,
      -3.85
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at179",
    "layer": "F.Cu",
    "net": "U3-QSPI_SD0",
    "path": [
     [
      -0.75,
      -3.85
     ],
     [
      -1.25,
      -3.85
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at180",
    "layer": "F.Cu",
    "net": "U3-QSPI_SD1",
    "path": [
     [
      6.062,
      -2.55
     ],
     [
      5.1,
      -2.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at181",
    "layer": "F.Cu",
    "net": "U3-QSPI_SD1",
    "path": [
     [
      5.1,
      -2.55
     ],
     [
      5.05,
      -2.55
     ],
     [
      5,
      -2.6
     ],
     [
      4.95,
      -2.6
     ],
     [
      4.7,
      -2.85
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at182",
    "layer": "F.Cu",
    "net": "U3-QSPI_SD1",
    "path": [
     [
      4.7,
      -2.85
     ],
     [
      4.6,
      -2.95
     ],
     [
      4.6,
      -3
     ],
     [
      4.75,
      -3.15
     ],
     [
      4.75,
      -3.2
     ],
     [
      4.45,
      -3.5
     ],
     [
      4.45,
      -3.95
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at183",
    "layer": "In1.Cu",
    "net": "U3-QSPI_SD1",
    "path": [
     [
      4.45,
      -3.95
     ],
     [
      4,
      -3.95
     ],
     [
      3.5,
      -4.45
     ],
     [
      -5.95,
      -4.45
     ],
     [
      -7.1,
      -3.3
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at184",
    "layer": "F.Cu",
    "net": "U3-QSPI_SD1",
    "path": [
     [
      -7.1,
      -3.3
     ],
     [
      -8.65,
      -1.75
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at185",
    "layer": "F.Cu",
    "net": "U3-QSPI_SD2",
    "path": [
     [
      6.062,
      -2.15
     ],
     [
      5.1,
      -2.15
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at186",
    "layer": "F.Cu",
    "net": "U3-QSPI_SD2",
    "path": [
     [
      5.1,
      -2.15
     ],
     [
      5.05,
      -2.15
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at187",
    "layer": "F.Cu",
    "net": "U3-QSPI_SD2",
    "path": [
     [
      5.05,
      -2.15
     ],
     [
      4.7,
      -2.15
     ],
     [
      3.9,
      -2.95
     ],
     [
      3.9,
      -3.75
     ],
     [
      3.85,
      -3.8
     ],
     [
      3.85,
      -4.1
     ],
     [
      3.5,
      -4.45
     ],
     [
      2.35,
      -4.45
     ],
     [
      1.45,
      -3.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at188",
    "layer": "In1.Cu",
    "net": "U3-QSPI_SD2",
    "path": [
     [
      1.45,
      -3.55
     ],
     [
      0.7,
      -2.8
     ],
     [
      -6.8,
      -2.8
     ],
     [
      -6.9,
      -2.7
     ],
     [
      -7.5,
      -2.7
     ],
     [
      -8.05,
      -3.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at189",
    "layer": "F.Cu",
    "net": "U3-QSPI_SD2",
    "path": [
     [
      -8.05,
      -3.25
     ],
     [
      -8.4,
      -2.9
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at191",
    "layer": "F.Cu",
    "net": "U3-QSPI_SD3",
    "path": [
     [
      6.062,
      -0.95
     ],
     [
      6.95,
      -0.95
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at192",
    "layer": "In2.Cu",
    "net": "U3-QSPI_SD3",
    "path": [
     [
      6.95,
      -0.95
     ],
     [
      -0.25,
      -0.95
     ],
     [
      -0.7,
      -1.4
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at193",
    "layer": "F.Cu",
    "net": "U3-QSPI_SD3",
    "path": [
     [
      -0.7,
      -1.4
     ],
     [
      -1.2,
      -1.4
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at194",
    "layer": "F.Cu",
    "net": "U3-QSPI_SS",
    "path": [
     [
      6.062,
      -2.95
     ],
     [
      5.1,
      -2.95
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at195",
    "layer": "F.Cu",
    "net": "U3-QSPI_SS",
    "path": [
     [
      -0.25,
      -3.15
     ],
     [
      -0.95,
      -3.15
     ],
     [
      -1.15,
      -3.35
     ],
     [
      -6.05,
      -3.35
     ],
     [
      -8.1,
      -1.3
     ],
     [
      -8.1,
      -1.15
     ],
     [
      -8.75,
      -0.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at196",
    "layer": "F.Cu",
    "net": "U3-QSPI_SS",
    "path": [
     [
      5.1,
      -2.95
     ],
     [
      5.15,
      -2.95
     ],
     [
      5.15,
      -3
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at197",
    "layer": "F.Cu",
    "net": "U3-QSPI_SS",
    "path": [
     [
      5.15,
      -3
     ],
     [
      5.15,
      -3.1
     ],
     [
      5.55,
      -3.5
     ],
     [
      5.55,
      -3.55
     ],
     [
      5.05,
      -4.05
     ],
     [
      5.05,
      -4.2
     ],
     [
      4.7,
      -4.55
     ],
     [
      4,
      -4.55
     ],
     [
      3.65,
      -4.9
     ],
     [
      3,
      -4.9
     ],
     [
      2.7,
      -5.2
     ],
     [
      2,
      -5.2
     ],
     [
      0.7,
      -3.9
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at198",
    "layer": "F.Cu",
    "net": "U3-QSPI_SS",
    "path": [
     [
      0.7,
      -3.9
     ],
     [
      0.65,
      -3.85
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at199",
    "layer": "F.Cu",
    "net": "U3-QSPI_SS",
    "path": [
     [
      0.65,
      -3.85
     ],
     [
      0.65,
      -3.7
     ],
     [
      0.45,
      -3.5
     ],
     [
      0.4,
      -3.5
     ],
     [
      0.1,
      -3.2
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at200",
    "layer": "F.Cu",
    "net": "U3-USB_DM",
    "path": [
     [
      6.062,
      1.05
     ],
     [
      5.1,
      1.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at201",
    "layer": "F.Cu",
    "net": "U3-USB_DM",
    "path": [
     [
      5.1,
      1.05
     ],
     [
      5.05,
      1.05
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at202",
    "layer": "F.Cu",
    "net": "U3-USB_DM",
    "path": [
     [
      5.05,
      1.05
     ],
     [
      3.6,
      1.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at204",
    "layer": "F.Cu",
    "net": "U3-USB_DP",
    "path": [
     [
      6.062,
      0.65
     ],
     [
      6.95,
      0.65
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at205",
    "layer": "In2.Cu",
    "net": "U3-USB_DP",
    "path": [
     [
      6.95,
      0.65
     ],
     [
      2.35,
      0.65
     ],
     [
      1.65,
      1.35
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at206",
    "layer": "F.Cu",
    "net": "U3-USB_DP",
    "path": [
     [
      1.65,
      1.35
     ],
     [
      1.65,
      1.5
     ],
     [
      1.4,
      1.75
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at207",
    "layer": "F.Cu",
    "net": "U3-XIN",
    "path": [
     [
      12.938,
      -0.95
     ],
     [
      13.9,
      -0.95
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at208",
    "layer": "F.Cu",
    "net": "U3-XIN",
    "path": [
     [
      16.9,
      -3.2
     ],
     [
      17.85,
      -3.2
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at209",
    "layer": "F.Cu",
    "net": "U3-XIN",
    "path": [
     [
      13.9,
      -0.95
     ],
     [
      13.95,
      -0.95
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at210",
    "layer": "F.Cu",
    "net": "U3-XIN",
    "path": [
     [
      13.95,
      -0.95
     ],
     [
      14.5,
      -0.95
     ],
     [
      16.4,
      -2.85
     ],
     [
      16.4,
      -3.05
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at212",
    "layer": "F.Cu",
    "net": "U3-XOUT",
    "path": [
     [
      12.938,
      -0.55
     ],
     [
      12.05,
      -0.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at213",
    "layer": "In2.Cu",
    "net": "U3-XOUT",
    "path": [
     [
      12.05,
      -0.55
     ],
     [
      15.05,
      -0.55
     ],
     [
      15.95,
      -1.45
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at214",
    "layer": "F.Cu",
    "net": "U3-XOUT",
    "path": [
     [
      15.95,
      -1.45
     ],
     [
      15.95,
      -1.25
     ],
     [
      15.7,
      -1
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at215",
    "layer": "F.Cu",
    "net": "USB_DM",
    "path": [
     [
      -28.89,
      0.95
     ],
     [
      -27.8,
      0.95
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at216",
    "layer": "F.Cu",
    "net": "USB_DM",
    "path": [
     [
      -28.89,
      -0.05
     ],
     [
      -27.8,
      -0.05
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at217",
    "layer": "F.Cu",
    "net": "USB_DM",
    "path": [
     [
      -25.15,
      1.25
     ],
     [
      -24.2,
      1.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at218",
    "layer": "F.Cu",
    "net": "USB_DM",
    "path": [
     [
      2.1,
      0.65
     ],
     [
      1.35,
      0.65
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at219",
    "layer": "In2.Cu",
    "net": "USB_DM",
    "path": [
     [
      1.35,
      0.65
     ],
     [
      -21.75,
      0.65
     ],
     [
      -22.35,
      1.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at220",
    "layer": "F.Cu",
    "net": "USB_DM",
    "path": [
     [
      -22.35,
      1.25
     ],
     [
      -22.85,
      1.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at221",
    "layer": "F.Cu",
    "net": "USB_DM",
    "path": [
     [
      -27.8,
      0.95
     ],
     [
      -27.8,
      1.1
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at222",
    "layer": "B.Cu",
    "net": "USB_DM",
    "path": [
     [
      -27.8,
      1.1
     ],
     [
      -27.35,
      0.65
     ],
     [
      -26.65,
      0.65
     ],
     [
      -25.15,
      2.15
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at223",
    "layer": "F.Cu",
    "net": "USB_DM",
    "path": [
     [
      -25.15,
      2.15
     ],
     [
      -25.65,
      1.65
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at224",
    "layer": "F.Cu",
    "net": "USB_DM",
    "path": [
     [
      -27.8,
      -0.05
     ],
     [
      -27.75,
      0
     ],
     [
      -27.7,
      0
     ],
     [
      -27.65,
      0.05
     ],
     [
      -27.4,
      0.05
     ],
     [
      -26.8,
      0.65
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at225",
    "layer": "F.Cu",
    "net": "USB_DM",
    "path": [
     [
      -26.8,
      0.65
     ],
     [
      -26.75,
      0.7
     ],
     [
      -26.75,
      0.75
     ],
     [
      -26.5,
      1
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at226",
    "layer": "F.Cu",
    "net": "USB_DM",
    "path": [
     [
      -26.5,
      1
     ],
     [
      -26.5,
      1.15
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at227",
    "layer": "F.Cu",
    "net": "USB_DP",
    "path": [
     [
      -28.89,
      0.45
     ],
     [
      -27.8,
      0.45
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at228",
    "layer": "F.Cu",
    "net": "USB_DP",
    "path": [
     [
      -28.89,
      -0.55
     ],
     [
      -27.8,
      -0.55
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at229",
    "layer": "F.Cu",
    "net": "USB_DP",
    "path": [
     [
      -25.15,
      -0.55
     ],
     [
      -24.2,
      -0.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at230",
    "layer": "F.Cu",
    "net": "USB_DP",
    "path": [
     [
      0,
      1.8
     ],
     [
      -0.5,
      1.3
     ],
     [
      -1.3,
      1.3
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at231",
    "layer": "In1.Cu",
    "net": "USB_DP",
    "path": [
     [
      -1.3,
      1.3
     ],
     [
      -3.1,
      -0.5
     ],
     [
      -22.3,
      -0.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at232",
    "layer": "F.Cu",
    "net": "USB_DP",
    "path": [
     [
      -22.3,
      -0.5
     ],
     [
      -22.85,
      -0.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at233",
    "layer": "F.Cu",
    "net": "USB_DP",
    "path": [
     [
      -27.8,
      -0.55
     ],
     [
      -27.4,
      -0.95
     ],
     [
      -27.35,
      -0.95
     ],
     [
      -26.95,
      -0.55
     ],
     [
      -26.5,
      -0.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at234",
    "layer": "F.Cu",
    "net": "USB_DP",
    "path": [
     [
      -27.8,
      0.45
     ],
     [
      -27.7,
      0.45
     ],
     [
      -27.6,
      0.55
     ],
     [
      -27.5,
      0.55
     ],
     [
      -27.05,
      1
     ],
     [
      -27.05,
      1.35
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at235",
    "layer": "In1.Cu",
    "net": "USB_DP",
    "path": [
     [
      -27.05,
      1.35
     ],
     [
      -27.05,
      -0.65
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at236",
    "layer": "F.Cu",
    "net": "VBUS",
    "path": [
     [
      -25.15,
      0.2
     ],
     [
      -24.8,
      0.2
     ],
     [
      -24.65,
      0.05
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at237",
    "layer": "In1.Cu",
    "net": "VBUS",
    "path": [
     [
      -24.65,
      0.05
     ],
     [
      -26.8,
      2.2
     ],
     [
      -27.1,
      2.2
     ],
     [
      -27.9,
      3
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at238",
    "layer": "F.Cu",
    "net": "VBUS",
    "path": [
     [
      -27.9,
      3
     ],
     [
      -28.35,
      2.55
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at239",
    "layer": "F.Cu",
    "net": "VBUS",
    "path": [
     [
      -28.35,
      -2.15
     ],
     [
      -27.9,
      -2.6
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at240",
    "layer": "In1.Cu",
    "net": "VBUS",
    "path": [
     [
      -27.9,
      -2.6
     ],
     [
      -24.95,
      0.35
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at241",
    "layer": "F.Cu",
    "net": "VBUS",
    "path": [
     [
      -21.15,
      2.8
     ],
     [
      -21.9,
      2.05
     ],
     [
      -22.55,
      2.05
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at242",
    "layer": "In1.Cu",
    "net": "VBUS",
    "path": [
     [
      -22.55,
      2.05
     ],
     [
      -24.55,
      0.05
     ],
     [
      -24.65,
      0.05
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at243",
    "layer": "F.Cu",
    "net": "VBUS",
    "path": [
     [
      -23.05,
      12.3
     ],
     [
      -23.05,
      5.6
     ],
     [
      -21.15,
      3.7
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at244",
    "layer": "F.Cu",
    "net": "VSYS",
    "path": [
     [
      -20.8,
      11
     ],
     [
      -20.8,
      12.25
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at245",
    "layer": "F.Cu",
    "net": "VSYS",
    "path": [
     [
      -21.05,
      7.2
     ],
     [
      -21.05,
      8.9
     ],
     [
      -21.55,
      9.4
     ],
     [
      -21.55,
      10.1
     ],
     [
      -21.05,
      10.6
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at246",
    "layer": "F.Cu",
    "net": "VSYS",
    "path": [
     [
      -19.15,
      5.95
     ],
     [
      -20.2,
      5.95
     ],
     [
      -20.45,
      6.2
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at247",
    "layer": "F.Cu",
    "net": "VSYS",
    "path": [
     [
      -18.25,
      3.55
     ],
     [
      -18.25,
      4.55
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at249",
    "layer": "F.Cu",
    "net": "VSYS_ADC",
    "path": [
     [
      7.6,
      6.15
     ],
     [
      7.6,
      6.75
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at250",
    "layer": "F.Cu",
    "net": "VSYS_ADC",
    "path": [
     [
      7.3,
      3.088
     ],
     [
      7.3,
      2.2
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at251",
    "layer": "In2.Cu",
    "net": "VSYS_ADC",
    "path": [
     [
      7.3,
      2.2
     ],
     [
      6,
      3.5
     ],
     [
      6,
      6.55
     ],
     [
      6.7,
      7.25
     ],
     [
      6.75,
      7.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at252",
    "layer": "F.Cu",
    "net": "VSYS_ADC",
    "path": [
     [
      6.75,
      7.25
     ],
     [
      6.9,
      7.1
     ],
     [
      7.05,
      7.1
     ],
     [
      7.3,
      6.85
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at253",
    "layer": "F.Cu",
    "net": "VSYS_ADC",
    "path": [
     [
      -20.55,
      9.5
     ],
     [
      -20.55,
      9.2
     ],
     [
      -19.95,
      8.6
     ],
     [
      -19.5,
      8.6
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at254",
    "layer": "In2.Cu",
    "net": "VSYS_ADC",
    "path": [
     [
      -19.5,
      8.6
     ],
     [
      -17.45,
      6.55
     ],
     [
      2.65,
      6.55
     ],
     [
      2.75,
      6.65
     ],
     [
      5.9,
      6.65
     ],
     [
      6,
      6.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at257",
    "layer": "F.Cu",
    "net": "mcu/1V1",
    "path": [
     [
      6.062,
      -0.55
     ],
     [
      5.1,
      -0.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at258",
    "layer": "F.Cu",
    "net": "mcu/1V1",
    "path": [
     [
      12.938,
      0.25
     ],
     [
      12.05,
      0.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at259",
    "layer": "In1.Cu",
    "net": "mcu/1V1",
    "path": [
     [
      12.05,
      0.25
     ],
     [
      12.4,
      0.25
     ],
     [
      14.3,
      2.15
     ],
     [
      15.05,
      2.15
     ],
     [
      15.85,
      2.95
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at260",
    "layer": "F.Cu",
    "net": "mcu/1V1",
    "path": [
     [
      15.85,
      2.95
     ],
     [
      15.8,
      2.9
     ],
     [
      15.8,
      2.4
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at261",
    "layer": "F.Cu",
    "net": "mcu/1V1",
    "path": [
     [
      5.1,
      -0.55
     ],
     [
      5.05,
      -0.55
     ]
    ],
    "width": 0.15
   },
   {
    "auto": true,
    "id": "at262",
    "layer": "F.Cu",
    "net": "mcu/1V1",
    "path": [
     [
      5.05,
      -0.55
     ],
     [
      4.55,
      -0.55
     ],
     [
      4.35,
      -0.35
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at263",
    "layer": "In1.Cu",
    "net": "mcu/1V1",
    "path": [
     [
      4.35,
      -0.35
     ],
     [
      5.1,
      -0.35
     ],
     [
      6.7,
      1.25
     ],
     [
      11,
      1.25
     ],
     [
      12,
      0.25
     ],
     [
      12.05,
      0.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at264",
    "layer": "F.Cu",
    "net": "mcu/1V1",
    "path": [
     [
      6.062,
      1.45
     ],
     [
      6.95,
      1.45
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at265",
    "layer": "In1.Cu",
    "net": "mcu/1V1",
    "path": [
     [
      6.95,
      1.45
     ],
     [
      6.8,
      1.3
     ],
     [
      6.8,
      1.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at266",
    "layer": "F.Cu",
    "net": "mcu/1V1",
    "path": [
     [
      3.6,
      2.35
     ],
     [
      4.05,
      2.35
     ],
     [
      4.65,
      2.95
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at267",
    "layer": "In1.Cu",
    "net": "mcu/1V1",
    "path": [
     [
      4.65,
      2.95
     ],
     [
      5,
      2.6
     ],
     [
      5.05,
      2.6
     ],
     [
      6.55,
      1.1
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at268",
    "layer": "F.Cu",
    "net": "mcu/1V1",
    "path": [
     [
      3.25,
      -3.35
     ],
     [
      3.25,
      -3.85
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at269",
    "layer": "In1.Cu",
    "net": "mcu/1V1",
    "path": [
     [
      3.25,
      -3.85
     ],
     [
      4.4,
      -2.7
     ],
     [
      4.4,
      -0.35
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at2",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      -23.52,
      0.42
     ],
     [
      -21.82,
      0.42
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at4",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      15.672,
      -3.33
     ],
     [
      15.672,
      -4.655
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at77",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      16.648,
      0.52
     ],
     [
      17.642607,
      -0.474607
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at88",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      2.352,
      -1.49
     ],
     [
      1.357393,
      -2.484607
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at100",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      2.352,
      4.56
     ],
     [
      1.357393,
      3.565393
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at103",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      2.352,
      3.35
     ],
     [
      1.357393,
      4.344607
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at117",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      16.648,
      2.08
     ],
     [
      16.648,
      3.405
     ]
    ],
    "width": 0.5
   }
  ],
  "vias": [
   {
    "at": [
     2.8,
     -2.2
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av1",
    "net": "+3V3"
   },
   {
    "at": [
     0.15,
     -1.55
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av2",
    "net": "+3V3"
   },
   {
    "at": [
     6.95,
     -0.15
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av3",
    "net": "+3V3"
   },
   {
    "at": [
     4.7,
     2.1
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av4",
    "net": "+3V3"
   },
   {
    "at": [
     6.8,
     6.5
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av5",
    "net": "+3V3"
   },
   {
    "at": [
     6.7,
     4.2
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av6",
    "net": "+3V3"
   },
   {
    "at": [
     10.5,
     2.2
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av7",
    "net": "+3V3"
   },
   {
    "at": [
     10.3,
     5.6
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av8",
    "net": "+3V3"
   },
   {
    "at": [
     17.45,
     2.25
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av9",
    "net": "+3V3"
   },
   {
    "at": [
     6.7,
     -5.3
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av10",
    "net": "+3V3"
   },
   {
    "at": [
     5.75,
     -7.35
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av11",
    "net": "+3V3"
   },
   {
    "at": [
     10.5,
     -2.9
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av12",
    "net": "+3V3"
   },
   {
    "at": [
     10,
     -7.1
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av13",
    "net": "+3V3"
   },
   {
    "at": [
     1.6,
     4.6
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av14",
    "net": "GND"
   },
   {
    "at": [
     9.5,
     -0.35
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av15",
    "net": "GND"
   },
   {
    "at": [
     1.4,
     -5.5
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av16",
    "net": "GP0"
   },
   {
    "at": [
     12.05,
     -2.55
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av17",
    "net": "GP13"
   },
   {
    "at": [
     15.3,
     -2.6
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av18",
    "net": "GP14"
   },
   {
    "at": [
     14.15,
     -1.55
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av19",
    "net": "GP15"
   },
   {
    "at": [
     12.05,
     1.85
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av20",
    "net": "GP16"
   },
   {
    "at": [
     8.1,
     -2.9
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av21",
    "net": "GP2"
   },
   {
    "at": [
     11.3,
     2.2
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av22",
    "net": "GP20"
   },
   {
    "at": [
     9.9,
     4.2
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av23",
    "net": "GP22"
   },
   {
    "at": [
     8.65,
     5.05
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av24",
    "net": "GP26"
   },
   {
    "at": [
     8.1,
     2.2
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av25",
    "net": "GP27"
   },
   {
    "at": [
     7.45,
     -7.15
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av26",
    "net": "GP3"
   },
   {
    "at": [
     8.9,
     -2.9
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av27",
    "net": "GP4"
   },
   {
    "at": [
     8.2,
     -7.3
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av28",
    "net": "GP5"
   },
   {
    "at": [
     9.7,
     -2.9
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av29",
    "net": "GP6"
   },
   {
    "at": [
     11.7,
     -7.5
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av30",
    "net": "GP8"
   },
   {
    "at": [
     11.3,
     -2.9
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av31",
    "net": "GP9"
   },
   {
    "at": [
     8.9,
     2.2
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av32",
    "net": "LED"
   },
   {
    "at": [
     2.95,
     6.05
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av33",
    "net": "LED"
   },
   {
    "at": [
     14.55,
     1.55
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av34",
    "net": "RUN"
   },
   {
    "at": [
     1,
     8.9
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av35",
    "net": "RUN"
   },
   {
    "at": [
     19.4,
     1.6
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av36",
    "net": "RUN"
   },
   {
    "at": [
     14.45,
     0.75
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av37",
    "net": "SWD_SWCLK"
   },
   {
    "at": [
     32.45,
     2.55
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av38",
    "net": "SWD_SWCLK"
   },
   {
    "at": [
     12.05,
     1.05
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av39",
    "net": "SWD_SWDIO"
   },
   {
    "at": [
     24.8,
     0.1
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av40",
    "net": "SWD_SWDIO"
   },
   {
    "at": [
     3.7,
     -2.3
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av41",
    "net": "U3-QSPI_SCLK"
   },
   {
    "at": [
     -0.3,
     -2.2
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av42",
    "net": "U3-QSPI_SCLK"
   },
   {
    "at": [
     6.95,
     -1.75
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av43",
    "net": "U3-QSPI_SD0"
   },
   {
    "at": [
     -0.75,
     -3.85
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av44",
    "net": "U3-QSPI_SD0"
   },
   {
    "at": [
     4.45,
     -3.95
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av45",
    "net": "U3-QSPI_SD1"
   },
   {
    "at": [
     -7.1,
     -3.3
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av46",
    "net": "U3-QSPI_SD1"
   },
   {
    "at": [
     1.45,
     -3.55
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av47",
    "net": "U3-QSPI_SD2"
   },
   {
    "at": [
     -8.05,
     -3.25
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av48",
    "net": "U3-QSPI_SD2"
   },
   {
    "at": [
     6.95,
     -0.95
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av49",
    "net": "U3-QSPI_SD3"
   },
   {
    "at": [
     -0.7,
     -1.4
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av50",
    "net": "U3-QSPI_SD3"
   },
   {
    "at": [
     6.95,
     0.65
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av51",
    "net": "U3-USB_DP"
   },
   {
    "at": [
     1.65,
     1.35
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av52",
    "net": "U3-USB_DP"
   },
   {
    "at": [
     12.05,
     -0.55
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av53",
    "net": "U3-XOUT"
   },
   {
    "at": [
     15.95,
     -1.45
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av54",
    "net": "U3-XOUT"
   },
   {
    "at": [
     1.35,
     0.65
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av55",
    "net": "USB_DM"
   },
   {
    "at": [
     -22.35,
     1.25
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av56",
    "net": "USB_DM"
   },
   {
    "at": [
     -27.8,
     1.1
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av57",
    "net": "USB_DM"
   },
   {
    "at": [
     -25.15,
     2.15
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av58",
    "net": "USB_DM"
   },
   {
    "at": [
     -1.3,
     1.3
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av59",
    "net": "USB_DP"
   },
   {
    "at": [
     -22.3,
     -0.5
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av60",
    "net": "USB_DP"
   },
   {
    "at": [
     -27.05,
     1.35
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av61",
    "net": "USB_DP"
   },
   {
    "at": [
     -27.05,
     -0.65
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av62",
    "net": "USB_DP"
   },
   {
    "at": [
     -24.65,
     0.05
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av63",
    "net": "VBUS"
   },
   {
    "at": [
     -27.9,
     3
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av64",
    "net": "VBUS"
   },
   {
    "at": [
     -27.9,
     -2.6
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av65",
    "net": "VBUS"
   },
   {
    "at": [
     -22.55,
     2.05
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av66",
    "net": "VBUS"
   },
   {
    "at": [
     7.3,
     2.2
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av67",
    "net": "VSYS_ADC"
   },
   {
    "at": [
     6.75,
     7.25
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av68",
    "net": "VSYS_ADC"
   },
   {
    "at": [
     -19.5,
     8.6
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av69",
    "net": "VSYS_ADC"
   },
   {
    "at": [
     12.05,
     0.25
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av70",
    "net": "mcu/1V1"
   },
   {
    "at": [
     15.85,
     2.95
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av71",
    "net": "mcu/1V1"
   },
   {
    "at": [
     4.35,
     -0.35
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av72",
    "net": "mcu/1V1"
   },
   {
    "at": [
     6.95,
     1.45
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av73",
    "net": "mcu/1V1"
   },
   {
    "at": [
     4.65,
     2.95
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av74",
    "net": "mcu/1V1"
   },
   {
    "at": [
     3.25,
     -3.85
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av75",
    "net": "mcu/1V1"
   }
  ],
  "zones": [
   {
    "id": "gnd",
    "layers": [
     "F.Cu",
     "B.Cu"
    ],
    "net": "GND"
   }
  ]
 },
 "nets": [
  {
   "name": "VBUS",
   "pins": [
    "usb.VBUS",
    "d_vsys.A",
    "j2#20"
   ]
  },
  {
   "name": "VSYS",
   "pins": [
    "d_vsys.K",
    "ldo.VIN",
    "adc.IN",
    "j2#19"
   ]
  },
  {
   "name": "+3V3",
   "pins": [
    "ldo.VOUT",
    "mcu.3V3",
    "j2#16"
   ]
  },
  {
   "name": "GND",
   "pins": [
    "usb.GND",
    "ldo.GND",
    "mcu.GND",
    "adc.GND",
    "led.GND",
    "swd.GND",
    "j1#3",
    "j1#8",
    "j1#13",
    "j1#18",
    "j2#3",
    "j2#8",
    "j2#13",
    "j2#18"
   ]
  },
  {
   "name": "RUN",
   "pins": [
    "mcu.RUN",
    "j2#10"
   ]
  },
  {
   "name": "GP0",
   "pins": [
    "mcu.GPIO0",
    "j1#1"
   ]
  },
  {
   "name": "GP1",
   "pins": [
    "mcu.GPIO1",
    "j1#2"
   ]
  },
  {
   "name": "GP2",
   "pins": [
    "mcu.GPIO2",
    "j1#4"
   ]
  },
  {
   "name": "GP3",
   "pins": [
    "mcu.GPIO3",
    "j1#5"
   ]
  },
  {
   "name": "GP4",
   "pins": [
    "mcu.GPIO4",
    "j1#6"
   ]
  },
  {
   "name": "GP5",
   "pins": [
    "mcu.GPIO5",
    "j1#7"
   ]
  },
  {
   "name": "GP6",
   "pins": [
    "mcu.GPIO6",
    "j1#9"
   ]
  },
  {
   "name": "GP7",
   "pins": [
    "mcu.GPIO7",
    "j1#10"
   ]
  },
  {
   "name": "GP8",
   "pins": [
    "mcu.GPIO8",
    "j1#11"
   ]
  },
  {
   "name": "GP9",
   "pins": [
    "mcu.GPIO9",
    "j1#12"
   ]
  },
  {
   "name": "GP10",
   "pins": [
    "mcu.GPIO10",
    "j1#14"
   ]
  },
  {
   "name": "GP11",
   "pins": [
    "mcu.GPIO11",
    "j1#15"
   ]
  },
  {
   "name": "GP12",
   "pins": [
    "mcu.GPIO12",
    "j1#16"
   ]
  },
  {
   "name": "GP13",
   "pins": [
    "mcu.GPIO13",
    "j1#17"
   ]
  },
  {
   "name": "GP14",
   "pins": [
    "mcu.GPIO14",
    "j1#19"
   ]
  },
  {
   "name": "GP15",
   "pins": [
    "mcu.GPIO15",
    "j1#20"
   ]
  },
  {
   "name": "GP16",
   "pins": [
    "mcu.GPIO16",
    "j2#1"
   ]
  },
  {
   "name": "GP17",
   "pins": [
    "mcu.GPIO17",
    "j2#2"
   ]
  },
  {
   "name": "GP18",
   "pins": [
    "mcu.GPIO18",
    "j2#4"
   ]
  },
  {
   "name": "GP19",
   "pins": [
    "mcu.GPIO19",
    "j2#5"
   ]
  },
  {
   "name": "GP20",
   "pins": [
    "mcu.GPIO20",
    "j2#6"
   ]
  },
  {
   "name": "GP21",
   "pins": [
    "mcu.GPIO21",
    "j2#7"
   ]
  },
  {
   "name": "GP22",
   "pins": [
    "mcu.GPIO22",
    "j2#9"
   ]
  },
  {
   "name": "GP26",
   "pins": [
    "mcu.GPIO26",
    "j2#11"
   ]
  },
  {
   "name": "GP27",
   "pins": [
    "mcu.GPIO27",
    "j2#12"
   ]
  },
  {
   "name": "GP28",
   "pins": [
    "mcu.GPIO28",
    "j2#14"
   ]
  },
  {
   "name": "LED",
   "pins": [
    "mcu.GPIO25",
    "led.IN"
   ]
  },
  {
   "name": "VSYS_ADC",
   "pins": [
    "adc.OUT",
    "mcu.GPIO29"
   ]
  },
  {
   "connect": [
    "usb.usb",
    "mcu.usb"
   ]
  },
  {
   "connect": [
    "mcu.swd",
    "swd.swd"
   ]
  },
  {
   "nc": [
    "j2#15",
    "j2#17",
    "mcu.GPIO23",
    "mcu.GPIO24"
   ]
  }
 ],
 "parameters": [
  {
   "id": "w",
   "label": "Width",
   "max": 80,
   "min": 51,
   "step": 0.5,
   "value": 72
  },
  {
   "id": "h",
   "label": "Height",
   "max": 30,
   "min": 21,
   "step": 0.5,
   "value": 30
  }
 ],
 "parts": [
  {
   "id": "d_vsys",
   "name": "VSYS diode",
   "part": "b5819w"
  },
  {
   "id": "j1",
   "name": "Left pins",
   "part": "header-1x20-2.54"
  },
  {
   "id": "j2",
   "name": "Right pins",
   "part": "header-1x20-2.54"
  }
 ],
 "title": "RP2040 dev board",
 "version": 1
})json",
    R"json({
 "blocks": [
  {
   "block": "usb-c-power",
   "id": "usb",
   "params": {
    "data": false
   }
  },
  {
   "block": "lipo-charger",
   "id": "chg",
   "overrides": {
    "c_in": {
     "package": "0805",
     "value": "10uF 25V X5R"
    }
   }
  },
  {
   "block": "battery-protection",
   "id": "prot"
  },
  {
   "block": "mounting-holes",
   "id": "holes"
  }
 ],
 "board": {
  "netClasses": [
   {
    "id": "power",
    "nets": [
     "VBUS",
     "VBAT"
    ],
    "width": 0.5
   }
  ],
  "outline": {
   "corners": 1,
   "kind": "rect",
   "size": [
    "w",
    "h"
   ]
  },
  "process": "jlcpcb/2-layer"
 },
 "brief": [
  {
   "id": "power",
   "status": "met",
   "text": "Powered from USB-C"
  },
  {
   "id": "charger",
   "status": "met",
   "text": "TP4056 charges one Li-ion cell"
  },
  {
   "id": "protection",
   "status": "met",
   "text": "DW01A battery protection"
  },
  {
   "id": "cell",
   "status": "assumed",
   "text": "One 3.7 V Li-ion cell of up to 1000 mAh"
  }
 ],
 "designators": {
  "chg/c_bat": "C2",
  "chg/c_in": "C1",
  "chg/r_prog": "R3",
  "chg/u1": "U1",
  "holes/h1": "H1",
  "holes/h2": "H2",
  "holes/h3": "H3",
  "holes/h4": "H4",
  "j_out": "J2",
  "prot/c_vcc": "C3",
  "prot/q1": "Q1",
  "prot/r_cs": "R5",
  "prot/r_vcc": "R4",
  "prot/u1": "U2",
  "usb/j1": "J1",
  "usb/r_cc1": "R1",
  "usb/r_cc2": "R2"
 },
 "layout": {
  "designators": {
   "chg/c_bat": {
    "offset": [
     0,
     1.655
    ],
    "rotate": 0
   },
   "chg/c_in": {
    "offset": [
     -2.423,
     0
    ],
    "rotate": 0
   },
   "chg/r_prog": {
    "offset": [
     0.476,
     1.855
    ],
    "rotate": 0
   },
   "chg/u1": {
    "offset": [
     -2.921,
     -4.375
    ],
    "rotate": 0
   },
   "holes/h1": {
    "offset": [
     0.119,
     -4.125
    ],
    "rotate": 0
   },
   "holes/h2": {
    "offset": [
     -0.024,
     4.125
    ],
    "rotate": 0
   },
   "holes/h3": {
    "offset": [
     -0.024,
     -4.125
    ],
    "rotate": 0
   },
   "holes/h4": {
    "offset": [
     -0.048,
     4.125
    ],
    "rotate": 0
   },
   "j_out": {
    "offset": [
     -3.339,
     -0.55
    ],
    "rotate": 0
   },
   "prot/c_vcc": {
    "offset": [
     0,
     -1.855
    ],
    "rotate": 0
   },
   "prot/q1": {
    "offset": [
     0.143,
     0.218
    ],
    "rotate": 0
   },
   "prot/r_cs": {
    "offset": [
     1.691,
     0
    ],
    "rotate": 0
   },
   "prot/r_vcc": {
    "offset": [
     2.141,
     0
    ],
    "rotate": 0
   },
   "prot/u1": {
    "offset": [
     3.145,
     -0.25
    ],
    "rotate": 0
   },
   "usb/j1": {
    "offset": [
     0.167,
     3.05
    ],
    "rotate": 0
   },
   "usb/r_cc1": {
    "offset": [
     -1.453,
     0
    ],
    "rotate": 0
   },
   "usb/r_cc2": {
    "offset": [
     1.691,
     0
    ],
    "rotate": 0
   }
  },
  "place": {
   "chg/c_bat": {
    "at": [
     -4.35,
     -5.83
    ],
    "rotate": 180
   },
   "chg/c_in": {
    "at": [
     -4.35,
     -0.87
    ],
    "rotate": 180
   },
   "chg/r_prog": {
    "at": [
     1.19,
     1.78
    ],
    "rotate": 90
   },
   "chg/u1": {
    "at": [
     0.55,
     -3.35
    ],
    "rotate": 270
   },
   "holes/h1": {
    "at": [
     -17.05,
     10.8
    ]
   },
   "holes/h2": {
    "at": [
     16.8,
     -11.05
    ]
   },
   "holes/h3": {
    "at": [
     16.8,
     11.05
    ]
   },
   "holes/h4": {
    "at": [
     -17.05,
     -10.8
    ]
   },
   "j_out": {
    "at": [
     -0.9,
     -11.3
    ]
   },
   "prot/c_vcc": {
    "at": [
     5.05,
     -9.3
    ],
    "rotate": 270
   },
   "prot/q1": {
    "at": [
     14.25,
     -3.8
    ]
   },
   "prot/r_cs": {
    "at": [
     6.2,
     -2.62
    ],
    "rotate": 270
   },
   "prot/r_vcc": {
    "at": [
     -0.4,
     -8.05
    ]
   },
   "prot/u1": {
    "at": [
     6.2,
     -5.95
    ],
    "rotate": 270
   },
   "usb/j1": {
    "at": [
     -4.95,
     3.3
    ]
   },
   "usb/r_cc1": {
    "at": [
     -5.61,
     1.37
    ],
    "rotate": 270
   },
   "usb/r_cc2": {
    "at": [
     -4.4,
     1.37
    ],
    "rotate": 270
   }
  },
  "tracks": [
   {
    "auto": true,
    "id": "at1",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      -4.7,
      0.85
     ],
     [
      -5.3,
      0.85
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at2",
    "layer": "F.Cu",
    "net": "J1-CC1",
    "path": [
     [
      -5.45,
      2.1
     ],
     [
      -5.45,
      2.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at3",
    "layer": "F.Cu",
    "net": "J1-CC2",
    "path": [
     [
      -4.45,
      2.1
     ],
     [
      -4.45,
      2.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at4",
    "layer": "F.Cu",
    "net": "Q1-G1",
    "path": [
     [
      11.375,
      -4.75
     ],
     [
      10.1,
      -4.75
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at5",
    "layer": "F.Cu",
    "net": "Q1-G1",
    "path": [
     [
      10.1,
      -4.75
     ],
     [
      7.45,
      -4.75
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at6",
    "layer": "F.Cu",
    "net": "Q1-G2",
    "path": [
     [
      17.125,
      -4.75
     ],
     [
      18.4,
      -4.75
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at7",
    "layer": "F.Cu",
    "net": "Q1-G2",
    "path": [
     [
      18.4,
      -4.75
     ],
     [
      18.4,
      -4.8
     ],
     [
      18.25,
      -4.95
     ],
     [
      12.5,
      -4.95
     ],
     [
      12.15,
      -5.3
     ],
     [
      8,
      -5.3
     ],
     [
      7.5,
      -5.8
     ],
     [
      5.85,
      -5.8
     ],
     [
      5.5,
      -5.45
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at8",
    "layer": "F.Cu",
    "net": "R3-1",
    "path": [
     [
      1.2,
      1.05
     ],
     [
      1.2,
      0.1
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at9",
    "layer": "F.Cu",
    "net": "U2-CS",
    "path": [
     [
      6.2,
      -3.35
     ],
     [
      6.2,
      -4.1
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at10",
    "layer": "F.Cu",
    "net": "U2-VCC",
    "path": [
     [
      5.3,
      -8.55
     ],
     [
      6.05,
      -7.8
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at11",
    "layer": "F.Cu",
    "net": "U2-VCC",
    "path": [
     [
      0.35,
      -8.3
     ],
     [
      0.85,
      -8.8
     ],
     [
      4.75,
      -8.8
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at12",
    "layer": "F.Cu",
    "net": "VBAT",
    "path": [
     [
      -0.9,
      -8.35
     ],
     [
      -0.9,
      -10.45
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at13",
    "layer": "F.Cu",
    "net": "VBAT",
    "path": [
     [
      -1.1,
      -6.75
     ],
     [
      -0.9,
      -6.95
     ],
     [
      -0.9,
      -7.75
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at14",
    "layer": "F.Cu",
    "net": "VBAT",
    "path": [
     [
      -2.9,
      -5.85
     ],
     [
      -1.65,
      -5.85
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at15",
    "layer": "F.Cu",
    "net": "VBUS",
    "path": [
     [
      -1.65,
      -0.85
     ],
     [
      -2.9,
      -0.85
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at16",
    "layer": "F.Cu",
    "net": "VBUS",
    "path": [
     [
      -3.5,
      2.55
     ],
     [
      -3.5,
      -0.15
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at17",
    "layer": "F.Cu",
    "net": "VBUS",
    "path": [
     [
      2.2,
      -4.9
     ],
     [
      2.2,
      -3.7
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at18",
    "layer": "B.Cu",
    "net": "VBUS",
    "path": [
     [
      2.2,
      -3.7
     ],
     [
      1.9,
      -3.4
     ],
     [
      1.9,
      -2.5
     ],
     [
      1.4,
      -2
     ],
     [
      -0.8,
      -2
     ],
     [
      -1.1,
      -2.3
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at19",
    "layer": "F.Cu",
    "net": "VBUS",
    "path": [
     [
      -1.1,
      -2.3
     ],
     [
      -1.1,
      -1.8
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at20",
    "layer": "F.Cu",
    "net": "VBUS",
    "path": [
     [
      -6.2,
      4.05
     ],
     [
      -6.2,
      4.2
     ],
     [
      -5.9,
      4.5
     ],
     [
      -4,
      4.5
     ],
     [
      -3.55,
      4.05
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at21",
    "layer": "F.Cu",
    "net": "prot/CELL_N",
    "path": [
     [
      11.375,
      -3.45
     ],
     [
      10.1,
      -3.45
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at22",
    "layer": "F.Cu",
    "net": "prot/CELL_N",
    "path": [
     [
      11.375,
      -4.1
     ],
     [
      10.1,
      -4.1
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at23",
    "layer": "F.Cu",
    "net": "prot/CELL_N",
    "path": [
     [
      4.75,
      -10
     ],
     [
      3.45,
      -11.3
     ],
     [
      1.75,
      -11.3
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at24",
    "layer": "F.Cu",
    "net": "prot/CELL_N",
    "path": [
     [
      7,
      -7.8
     ],
     [
      5.25,
      -9.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at25",
    "layer": "F.Cu",
    "net": "prot/CELL_N",
    "path": [
     [
      10.1,
      -4.1
     ],
     [
      10.05,
      -4.15
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at26",
    "layer": "B.Cu",
    "net": "prot/CELL_N",
    "path": [
     [
      10.05,
      -4.15
     ],
     [
      7.9,
      -6.3
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at27",
    "layer": "F.Cu",
    "net": "prot/CELL_N",
    "path": [
     [
      7.9,
      -6.3
     ],
     [
      7.45,
      -6.75
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at28",
    "layer": "F.Cu",
    "net": "prot/CELL_N",
    "path": [
     [
      10.1,
      -3.45
     ],
     [
      9.8,
      -3.75
     ],
     [
      9.8,
      -3.8
     ],
     [
      10.1,
      -4.1
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at29",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      -5.61,
      0.857
     ],
     [
      -6.579607,
      -0.112607
     ]
    ],
    "width": 0.5
   }
  ],
  "vias": [
   {
    "at": [
     -0.05,
     -3.95
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av1",
    "net": "GND"
   },
   {
    "at": [
     1.15,
     -3.95
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av2",
    "net": "GND"
   },
   {
    "at": [
     -0.05,
     -2.75
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av3",
    "net": "GND"
   },
   {
    "at": [
     1.15,
     -2.75
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av4",
    "net": "GND"
   },
   {
    "at": [
     2.2,
     -3.7
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av5",
    "net": "VBUS"
   },
   {
    "at": [
     -1.1,
     -2.3
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av6",
    "net": "VBUS"
   },
   {
    "at": [
     10.05,
     -4.15
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av7",
    "net": "prot/CELL_N"
   },
   {
    "at": [
     7.9,
     -6.3
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av8",
    "net": "prot/CELL_N"
   }
  ],
  "zones": [
   {
    "id": "gnd",
    "layers": [
     "F.Cu",
     "B.Cu"
    ],
    "net": "GND"
   }
  ]
 },
 "nets": [
  {
   "name": "VBUS",
   "pins": [
    "usb.VBUS",
    "chg.VIN"
   ]
  },
  {
   "name": "VBAT",
   "pins": [
    "chg.BAT",
    "prot.BAT",
    "j_out#1"
   ]
  },
  {
   "name": "GND",
   "pins": [
    "usb.GND",
    "chg.GND",
    "prot.GND"
   ]
  },
  {
   "connect": [
    "prot.CELL_N",
    "j_out#2"
   ]
  },
  {
   "nc": [
    "chg.CHRG",
    "chg.STDBY"
   ]
  }
 ],
 "parameters": [
  {
   "id": "w",
   "label": "Width",
   "max": 60,
   "min": 30,
   "value": 42
  },
  {
   "id": "h",
   "label": "Height",
   "max": 45,
   "min": 22,
   "value": 30
  }
 ],
 "parts": [
  {
   "id": "j_out",
   "name": "Battery",
   "part": "jst-ph-2p"
  }
 ],
 "title": "USB-C Li-ion charger",
 "version": 1
})json",
    R"json({
 "blocks": [
  {
   "block": "dc-input",
   "id": "dc",
   "params": {
    "reverse": "pmos",
    "voltage": "5V"
   }
  },
  {
   "block": "motor-driver-drv8833",
   "id": "drv"
  },
  {
   "block": "status-led",
   "id": "led",
   "name": "Power LED",
   "params": {
    "color": "red",
    "rail": "5V"
   }
  },
  {
   "block": "mounting-holes",
   "id": "holes"
  }
 ],
 "board": {
  "netClasses": [
   {
    "id": "power",
    "nets": [
     "VM",
     "VCC"
    ],
    "width": 0.5
   }
  ],
  "outline": {
   "corners": 1,
   "kind": "rect",
   "size": [
    "w",
    "h"
   ]
  },
  "process": "jlcpcb/2-layer"
 },
 "brief": [
  {
   "id": "driver",
   "status": "met",
   "text": "DRV8833 dual H-bridge"
  },
  {
   "id": "supply",
   "status": "met",
   "text": "Powered from 5 V"
  },
  {
   "id": "led",
   "status": "met",
   "text": "Red power LED"
  },
  {
   "id": "motors",
   "status": "assumed",
   "text": "Two small DC motors of up to 1 A each"
  }
 ],
 "designators": {
  "dc/c_in": "C1",
  "dc/d_gate": "D2",
  "dc/d_tvs": "D1",
  "dc/f1": "F1",
  "dc/j1": "J1",
  "dc/q_rev": "Q1",
  "dc/r_gate": "R1",
  "drv/c1": "C2",
  "drv/c2": "C3",
  "drv/c3": "C4",
  "drv/c4": "C5",
  "drv/r1": "R2",
  "drv/r2": "R3",
  "drv/u1": "U1",
  "holes/h1": "H1",
  "holes/h2": "H2",
  "holes/h3": "H3",
  "holes/h4": "H4",
  "j_logic": "J4",
  "j_ma": "J2",
  "j_mb": "J3",
  "led/d1": "D3",
  "led/r1": "R4"
 },
 "layout": {
  "designators": {
   "dc/c_in": {
    "offset": [
     -1.607,
     -1.825
    ],
    "rotate": 0
   },
   "dc/d_gate": {
    "offset": [
     -2.038,
     -3.41
    ],
    "rotate": 0
   },
   "dc/d_tvs": {
    "offset": [
     0.119,
     -0.155
    ],
    "rotate": 0
   },
   "dc/f1": {
    "offset": [
     3.169,
     0
    ],
    "rotate": 0
   },
   "dc/j1": {
    "offset": [
     -6.008,
     -7.375
    ],
    "rotate": 0
   },
   "dc/q_rev": {
    "offset": [
     -0.087,
     0.048
    ],
    "rotate": 0
   },
   "dc/r_gate": {
    "offset": [
     -0.381,
     -1.855
    ],
    "rotate": 0
   },
   "drv/c1": {
    "offset": [
     1.988,
     0
    ],
    "rotate": 0
   },
   "drv/c2": {
    "offset": [
     1.25,
     2.905
    ],
    "rotate": 0
   },
   "drv/c3": {
    "offset": [
     1.226,
     2.905
    ],
    "rotate": 0
   },
   "drv/c4": {
    "offset": [
     0,
     -1.405
    ],
    "rotate": 0
   },
   "drv/r1": {
    "offset": [
     -1.738,
     0
    ],
    "rotate": 0
   },
   "drv/r2": {
    "offset": [
     -0.024,
     1.405
    ],
    "rotate": 0
   },
   "drv/u1": {
    "offset": [
     0.119,
     3.425
    ],
    "rotate": 0
   },
   "holes/h1": {
    "offset": [
     4.435,
     0.25
    ],
    "rotate": 0
   },
   "holes/h2": {
    "offset": [
     -4.482,
     0
    ],
    "rotate": 0
   },
   "holes/h3": {
    "offset": [
     -0.024,
     -4.125
    ],
    "rotate": 0
   },
   "holes/h4": {
    "offset": [
     -0.048,
     4.125
    ],
    "rotate": 0
   },
   "j_logic": {
    "offset": [
     7.5,
     2.195
    ],
    "rotate": 0
   },
   "j_ma": {
    "offset": [
     -0.276,
     2.54
    ],
    "rotate": 0
   },
   "j_mb": {
    "offset": [
     -2.516,
     -0.3
    ],
    "rotate": 0
   },
   "led/d1": {
    "offset": [
     -0.024,
     2.475
    ],
    "rotate": 0
   },
   "led/r1": {
    "offset": [
     -2.536,
     -0.25
    ],
    "rotate": 0
   }
  },
  "place": {
   "dc/c_in": {
    "at": [
     0.42,
     -7.92
    ],
    "rotate": 180
   },
   "dc/d_gate": {
    "at": [
     -4.74,
     -8.68
    ],
    "rotate": 90
   },
   "dc/d_tvs": {
    "at": [
     -3.6,
     10
    ],
    "rotate": 90
   },
   "dc/f1": {
    "at": [
     -5.07,
     4.5
    ]
   },
   "dc/j1": {
    "at": [
     -9.35,
     4.5
    ]
   },
   "dc/q_rev": {
    "at": [
     -3.35,
     -1.45
    ],
    "rotate": 90
   },
   "dc/r_gate": {
    "at": [
     -6.55,
     -7.08
    ],
    "rotate": 270
   },
   "drv/c1": {
    "at": [
     5.02,
     -1.45
    ],
    "rotate": 90
   },
   "drv/c2": {
    "at": [
     1.79,
     -5.69
    ],
    "rotate": 180
   },
   "drv/c3": {
    "at": [
     1.79,
     -4.13
    ],
    "rotate": 180
   },
   "drv/c4": {
    "at": [
     1.24,
     -10.4
    ],
    "rotate": 180
   },
   "drv/r1": {
    "at": [
     -2.6,
     -12.6
    ],
    "rotate": 90
   },
   "drv/r2": {
    "at": [
     11.78,
     -13.08
    ]
   },
   "drv/u1": {
    "at": [
     7.9,
     -7.2
    ],
    "rotate": 180
   },
   "holes/h1": {
    "at": [
     -21.05,
     12.8
    ]
   },
   "holes/h2": {
    "at": [
     20.8,
     -13.05
    ]
   },
   "holes/h3": {
    "at": [
     20.8,
     13.05
    ]
   },
   "holes/h4": {
    "at": [
     -21.05,
     -12.8
    ]
   },
   "j_logic": {
    "at": [
     -3.3,
     -15.08
    ],
    "rotate": 90
   },
   "j_ma": {
    "at": [
     19.5,
     -6.55
    ],
    "rotate": 90
   },
   "j_mb": {
    "at": [
     13.6,
     11.5
    ],
    "rotate": 180
   },
   "led/d1": {
    "at": [
     1.3,
     0.9
    ],
    "rotate": 270
   },
   "led/r1": {
    "at": [
     1.3,
     -1.81
    ],
    "rotate": 90
   }
  },
  "tracks": [
   {
    "auto": true,
    "id": "at1",
    "layer": "F.Cu",
    "net": "AIN1",
    "path": [
     [
      5.025,
      -9.45
     ],
     [
      3.75,
      -9.45
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at2",
    "layer": "F.Cu",
    "net": "AIN1",
    "path": [
     [
      3.75,
      -9.45
     ],
     [
      2.75,
      -10.45
     ],
     [
      2.75,
      -11.05
     ],
     [
      2.3,
      -11.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at3",
    "layer": "B.Cu",
    "net": "AIN1",
    "path": [
     [
      2.3,
      -11.5
     ],
     [
      2.3,
      -14.45
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at4",
    "layer": "F.Cu",
    "net": "AIN2",
    "path": [
     [
      5.025,
      -8.8
     ],
     [
      5.55,
      -8.8
     ],
     [
      5.75,
      -9
     ],
     [
      5.85,
      -9
     ],
     [
      6.3,
      -9.45
     ],
     [
      6.3,
      -9.5
     ],
     [
      4.4,
      -11.4
     ],
     [
      4.4,
      -11.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at5",
    "layer": "B.Cu",
    "net": "AIN2",
    "path": [
     [
      4.4,
      -11.5
     ],
     [
      4.4,
      -14.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at7",
    "layer": "F.Cu",
    "net": "BIN1",
    "path": [
     [
      5.025,
      -4.925
     ],
     [
      6.25,
      -4.9
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at8",
    "layer": "B.Cu",
    "net": "BIN1",
    "path": [
     [
      6.25,
      -4.9
     ],
     [
      6.3,
      -4.9
     ],
     [
      6.35,
      -4.85
     ],
     [
      6.4,
      -4.85
     ],
     [
      7.9,
      -6.35
     ],
     [
      7.9,
      -14.05
     ],
     [
      7.45,
      -14.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at9",
    "layer": "F.Cu",
    "net": "BIN2",
    "path": [
     [
      5.025,
      -5.55
     ],
     [
      3.75,
      -5.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at10",
    "layer": "B.Cu",
    "net": "BIN2",
    "path": [
     [
      3.75,
      -5.55
     ],
     [
      3.05,
      -6.25
     ],
     [
      3.05,
      -15.45
     ],
     [
      3.85,
      -16.25
     ],
     [
      8.2,
      -16.25
     ],
     [
      8.8,
      -15.65
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at11",
    "layer": "F.Cu",
    "net": "C4-1",
    "path": [
     [
      5.025,
      -6.2
     ],
     [
      3.75,
      -6.2
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at12",
    "layer": "F.Cu",
    "net": "C4-1",
    "path": [
     [
      3.75,
      -6.2
     ],
     [
      3.7,
      -6.15
     ],
     [
      3.15,
      -6.15
     ],
     [
      2.85,
      -5.85
     ],
     [
      2.85,
      -5.3
     ],
     [
      2.3,
      -4.75
     ],
     [
      2.3,
      -4.45
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at13",
    "layer": "F.Cu",
    "net": "D1-K",
    "path": [
     [
      -3.35,
      3.65
     ],
     [
      -3.35,
      2.7
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at14",
    "layer": "F.Cu",
    "net": "D1-K",
    "path": [
     [
      -3.6,
      6.7
     ],
     [
      -3.6,
      5.35
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at15",
    "layer": "F.Cu",
    "net": "D1-K",
    "path": [
     [
      -3.35,
      -3.6
     ],
     [
      -3.35,
      0.7
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at16",
    "layer": "F.Cu",
    "net": "D3-A",
    "path": [
     [
      1.3,
      -1.05
     ],
     [
      1.3,
      -0.3
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at17",
    "layer": "F.Cu",
    "net": "F1-1",
    "path": [
     [
      -7.05,
      4.5
     ],
     [
      -7.6,
      4.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at18",
    "layer": "F.Cu",
    "net": "FAULT",
    "path": [
     [
      10.775,
      -4.9
     ],
     [
      12.05,
      -4.9
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at19",
    "layer": "F.Cu",
    "net": "FAULT",
    "path": [
     [
      12.15,
      -13.4
     ],
     [
      11.95,
      -13.6
     ],
     [
      11.95,
      -14.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at20",
    "layer": "B.Cu",
    "net": "FAULT",
    "path": [
     [
      12.05,
      -4.9
     ],
     [
      12.75,
      -5.6
     ],
     [
      12.75,
      -10.85
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at21",
    "layer": "F.Cu",
    "net": "FAULT",
    "path": [
     [
      12.75,
      -10.85
     ],
     [
      12.3,
      -11.3
     ],
     [
      12.3,
      -12.8
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at22",
    "layer": "F.Cu",
    "net": "MOTOR_A+",
    "path": [
     [
      10.775,
      -8.8
     ],
     [
      12.05,
      -8.8
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at23",
    "layer": "F.Cu",
    "net": "MOTOR_A+",
    "path": [
     [
      12.05,
      -8.8
     ],
     [
      12.25,
      -9
     ],
     [
      17.05,
      -9
     ],
     [
      18.3,
      -7.75
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at24",
    "layer": "F.Cu",
    "net": "MOTOR_A-",
    "path": [
     [
      10.775,
      -7.5
     ],
     [
      12.05,
      -7.5
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at25",
    "layer": "F.Cu",
    "net": "MOTOR_A-",
    "path": [
     [
      12.05,
      -7.5
     ],
     [
      12.2,
      -7.35
     ],
     [
      13.6,
      -7.35
     ],
     [
      18.6,
      -2.35
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at26",
    "layer": "F.Cu",
    "net": "MOTOR_B+",
    "path": [
     [
      10.775,
      -5.55
     ],
     [
      12.05,
      -5.55
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at27",
    "layer": "F.Cu",
    "net": "MOTOR_B+",
    "path": [
     [
      12.05,
      -5.55
     ],
     [
      12.2,
      -5.55
     ],
     [
      12.35,
      -5.4
     ],
     [
      12.85,
      -5.4
     ],
     [
      13.6,
      -4.65
     ],
     [
      13.6,
      10.2
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at28",
    "layer": "F.Cu",
    "net": "MOTOR_B-",
    "path": [
     [
      10.775,
      -6.85
     ],
     [
      12.05,
      -6.85
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at29",
    "layer": "F.Cu",
    "net": "MOTOR_B-",
    "path": [
     [
      12.05,
      -6.85
     ],
     [
      12.15,
      -6.75
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at30",
    "layer": "B.Cu",
    "net": "MOTOR_B-",
    "path": [
     [
      12.15,
      -6.75
     ],
     [
      8.55,
      -3.15
     ],
     [
      8.55,
      10.25
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at31",
    "layer": "F.Cu",
    "net": "Q1-G",
    "path": [
     [
      -6.3,
      -6.35
     ],
     [
      -5.65,
      -5.7
     ],
     [
      -5.65,
      -5.6
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at32",
    "layer": "F.Cu",
    "net": "Q1-G",
    "path": [
     [
      -5,
      -6.45
     ],
     [
      -5.7,
      -5.75
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at33",
    "layer": "F.Cu",
    "net": "U1-VINT",
    "path": [
     [
      5.025,
      -8.15
     ],
     [
      3.75,
      -8.15
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at34",
    "layer": "F.Cu",
    "net": "U1-VINT",
    "path": [
     [
      3.75,
      -8.15
     ],
     [
      3.45,
      -8.45
     ],
     [
      3.1,
      -8.45
     ],
     [
      2.4,
      -9.15
     ],
     [
      2.4,
      -10
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at35",
    "layer": "F.Cu",
    "net": "U1-nSLEEP",
    "path": [
     [
      10.775,
      -9.45
     ],
     [
      12.05,
      -9.45
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at36",
    "layer": "F.Cu",
    "net": "U1-nSLEEP",
    "path": [
     [
      12.05,
      -9.45
     ],
     [
      12.05,
      -9.5
     ],
     [
      11.35,
      -10.2
     ],
     [
      6.9,
      -10.2
     ],
     [
      5,
      -12.1
     ],
     [
      -2.3,
      -12.1
     ]
    ],
    "width": 0.25
   },
   {
    "auto": true,
    "id": "at37",
    "layer": "F.Cu",
    "net": "VCC",
    "path": [
     [
      -2.85,
      -13.35
     ],
     [
      -3.3,
      -13.8
     ],
     [
      -3.3,
      -14.25
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at38",
    "layer": "F.Cu",
    "net": "VCC",
    "path": [
     [
      11.05,
      -13.1
     ],
     [
      1,
      -13.1
     ],
     [
      0.85,
      -12.95
     ],
     [
      -2.3,
      -12.95
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at39",
    "layer": "F.Cu",
    "net": "VM",
    "path": [
     [
      5.025,
      -6.85
     ],
     [
      3.75,
      -6.85
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at40",
    "layer": "F.Cu",
    "net": "VM",
    "path": [
     [
      1.05,
      -4.4
     ],
     [
      -0.3,
      -4.4
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at41",
    "layer": "F.Cu",
    "net": "VM",
    "path": [
     [
      2.05,
      -5.4
     ],
     [
      1.95,
      -5.3
     ],
     [
      1.95,
      -5.2
     ],
     [
      1.2,
      -4.45
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at42",
    "layer": "F.Cu",
    "net": "VM",
    "path": [
     [
      1.3,
      -2.55
     ],
     [
      1.3,
      -3.85
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at43",
    "layer": "F.Cu",
    "net": "VM",
    "path": [
     [
      3.75,
      -6.85
     ],
     [
      3.7,
      -6.85
     ],
     [
      3.55,
      -6.7
     ],
     [
      2.95,
      -6.7
     ],
     [
      2.25,
      -6
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at44",
    "layer": "F.Cu",
    "net": "VM",
    "path": [
     [
      2.45,
      -7.2
     ],
     [
      2.95,
      -6.7
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at45",
    "layer": "F.Cu",
    "net": "VM",
    "path": [
     [
      4.3,
      -2.4
     ],
     [
      1.6,
      -2.4
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at46",
    "layer": "F.Cu",
    "net": "VM",
    "path": [
     [
      -4.45,
      -9.65
     ],
     [
      -3.45,
      -8.65
     ],
     [
      -3.45,
      -7.6
     ],
     [
      -1.9,
      -6.05
     ],
     [
      -1.9,
      -5.7
     ],
     [
      -1.7,
      -5.5
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at6",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      10.775,
      -6.225
     ],
     [
      9.025,
      -6.225
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at47",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      5.025,
      -7.525
     ],
     [
      6.775,
      -7.525
     ]
    ],
    "width": 0.5
   },
   {
    "auto": true,
    "id": "at48",
    "layer": "F.Cu",
    "net": "GND",
    "path": [
     [
      1.302,
      -5.69
     ],
     [
      0.307393,
      -6.684607
     ]
    ],
    "width": 0.5
   }
  ],
  "vias": [
   {
    "at": [
     2.3,
     -11.5
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av1",
    "net": "AIN1"
   },
   {
    "at": [
     4.4,
     -11.5
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av2",
    "net": "AIN2"
   },
   {
    "at": [
     6.25,
     -4.9
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av3",
    "net": "BIN1"
   },
   {
    "at": [
     3.75,
     -5.55
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av4",
    "net": "BIN2"
   },
   {
    "at": [
     12.05,
     -4.9
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av5",
    "net": "FAULT"
   },
   {
    "at": [
     12.75,
     -10.85
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av6",
    "net": "FAULT"
   },
   {
    "at": [
     7.3,
     -7.8
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av7",
    "net": "GND"
   },
   {
    "at": [
     8.5,
     -7.8
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av8",
    "net": "GND"
   },
   {
    "at": [
     7.3,
     -6.6
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av9",
    "net": "GND"
   },
   {
    "at": [
     8.5,
     -6.6
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av10",
    "net": "GND"
   },
   {
    "at": [
     12.15,
     -6.75
    ],
    "auto": true,
    "diameter": 0.6,
    "drill": 0.3,
    "id": "av11",
    "net": "MOTOR_B-"
   }
  ],
  "zones": [
   {
    "id": "gnd",
    "layers": [
     "F.Cu",
     "B.Cu"
    ],
    "net": "GND"
   }
  ]
 },
 "nets": [
  {
   "name": "VM",
   "pins": [
    "dc.VIN",
    "drv.VM",
    "led.IN"
   ]
  },
  {
   "name": "VCC",
   "pins": [
    "drv.VCC",
    "j_logic#1"
   ]
  },
  {
   "name": "GND",
   "pins": [
    "dc.GND",
    "drv.GND",
    "led.GND",
    "j_logic#2"
   ]
  },
  {
   "name": "AIN1",
   "pins": [
    "drv.AIN1",
    "j_logic#3"
   ]
  },
  {
   "name": "AIN2",
   "pins": [
    "drv.AIN2",
    "j_logic#4"
   ]
  },
  {
   "name": "BIN1",
   "pins": [
    "drv.BIN1",
    "j_logic#5"
   ]
  },
  {
   "name": "BIN2",
   "pins": [
    "drv.BIN2",
    "j_logic#6"
   ]
  },
  {
   "name": "FAULT",
   "pins": [
    "drv.FAULT",
    "j_logic#7"
   ]
  },
  {
   "name": "MOTOR_A+",
   "pins": [
    "drv.AOUT1",
    "j_ma#1"
   ]
  },
  {
   "name": "MOTOR_A-",
   "pins": [
    "drv.AOUT2",
    "j_ma#2"
   ]
  },
  {
   "name": "MOTOR_B+",
   "pins": [
    "drv.BOUT1",
    "j_mb#1"
   ]
  },
  {
   "name": "MOTOR_B-",
   "pins": [
    "drv.BOUT2",
    "j_mb#2"
   ]
  }
 ],
 "parameters": [
  {
   "id": "w",
   "label": "Width",
   "max": 80,
   "min": 40,
   "value": 50
  },
  {
   "id": "h",
   "label": "Height",
   "max": 60,
   "min": 30,
   "value": 34
  }
 ],
 "parts": [
  {
   "id": "j_ma",
   "name": "Motor A",
   "part": "terminal-block-2p-5.08"
  },
  {
   "id": "j_mb",
   "name": "Motor B",
   "part": "terminal-block-2p-5.08"
  },
  {
   "id": "j_logic",
   "name": "Logic",
   "part": "header-1x7-2.54"
  }
 ],
 "title": "Robot car motor driver",
 "version": 1
})json",
};

}  // namespace korvane::samples
