// The five sample designs, placed by the placer over the built-in library (written by
// the sample generator test, SampleGenerator.DISABLED_PlaceTheSamples).
#include "samples/samples.hpp"

namespace korvane::samples {

const std::array<std::string_view, SAMPLE_COUNT> SAMPLE_DESIGNS = {
    R"json({
 "version": 1,
 "title": "USB-C night light",
 "brief": [
  {
   "id": "power",
   "text": "Powered from USB-C",
   "status": "met"
  },
  {
   "id": "light",
   "text": "Three white LEDs",
   "status": "met"
  },
  {
   "id": "switch",
   "text": "A slide switch turns the light on and off",
   "status": "assumed"
  }
 ],
 "parameters": [
  {
   "id": "w",
   "label": "Width",
   "value": 45,
   "min": 35,
   "max": 70
  },
  {
   "id": "h",
   "label": "Height",
   "value": 30,
   "min": 25,
   "max": 50
  }
 ],
 "board": {
  "outline": {
   "kind": "rect",
   "size": [
    "w",
    "h"
   ],
   "corners": 1
  },
  "layers": 2,
  "process": "jlcpcb/2-layer",
  "netClasses": [
   {
    "id": "power",
    "width": 0.5,
    "nets": [
     "VBUS",
     "LED_5V"
    ]
   }
  ]
 },
 "blocks": [
  {
   "id": "usb",
   "block": "usb-c-power",
   "params": {
    "data": false
   }
  },
  {
   "id": "sw",
   "block": "power-switch",
   "name": "Light switch"
  },
  {
   "id": "holes",
   "block": "mounting-holes",
   "params": {
    "count": "2",
    "plating": "plated"
   }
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
 "layout": {
  "zones": [
   {
    "id": "gnd",
    "net": "GND",
    "layers": [
     "F.Cu",
     "B.Cu"
    ]
   }
  ]
 }
})json",
    R"json({
 "version": 1,
 "title": "Wi-Fi temperature & humidity sensor",
 "brief": [
  {
   "id": "power",
   "text": "Powered from USB-C",
   "status": "met"
  },
  {
   "id": "sensor",
   "text": "SHT40 on I2C",
   "status": "met"
  },
  {
   "id": "pins",
   "text": "I2C on IO8 and IO9",
   "status": "met"
  },
  {
   "id": "led",
   "text": "Green status LED",
   "status": "met"
  },
  {
   "id": "wifi",
   "text": "Reports over Wi-Fi",
   "status": "assumed"
  }
 ],
 "parameters": [
  {
   "id": "w",
   "label": "Width",
   "value": 50,
   "min": 45,
   "max": 90
  },
  {
   "id": "h",
   "label": "Height",
   "value": 40,
   "min": 35,
   "max": 70
  }
 ],
 "board": {
  "outline": {
   "kind": "rect",
   "size": [
    "w",
    "h"
   ],
   "corners": 1
  },
  "layers": 2,
  "process": "jlcpcb/2-layer",
  "netClasses": [
   {
    "id": "power",
    "width": 0.5,
    "nets": [
     "VBUS",
     "+3V3"
    ]
   }
  ]
 },
 "blocks": [
  {
   "id": "usb",
   "block": "usb-c-power"
  },
  {
   "id": "ldo",
   "block": "ldo-3v3"
  },
  {
   "id": "esp",
   "block": "esp32s3-core"
  },
  {
   "id": "sens",
   "block": "sht40-sensor"
  },
  {
   "id": "pu",
   "block": "i2c-pullups"
  },
  {
   "id": "led",
   "block": "status-led"
  },
  {
   "id": "holes",
   "block": "mounting-holes"
  }
 ],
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
 "pinmux": {
  "esp.i2c0": {
   "SCL": "IO9",
   "SDA": "IO8"
  }
 },
 "layout": {
  "zones": [
   {
    "id": "gnd",
    "net": "GND",
    "layers": [
     "F.Cu",
     "B.Cu"
    ]
   }
  ]
 }
})json",
    R"json({
 "version": 1,
 "title": "RP2040 dev board",
 "brief": [
  {
   "id": "power",
   "text": "Powered from USB-C",
   "status": "met"
  },
  {
   "id": "mcu",
   "text": "RP2040 with 16 MB flash",
   "status": "met"
  },
  {
   "id": "buttons",
   "text": "TS-1088 buttons for BOOTSEL and RUN",
   "status": "met"
  },
  {
   "id": "led",
   "text": "Green LED on GPIO25",
   "status": "met"
  },
  {
   "id": "pinout",
   "text": "Fits a breadboard like a Pico",
   "status": "assumed"
  }
 ],
 "parameters": [
  {
   "id": "w",
   "label": "Width",
   "value": 72,
   "min": 51,
   "max": 80,
   "step": 0.5
  },
  {
   "id": "h",
   "label": "Height",
   "value": 30,
   "min": 21,
   "max": 30,
   "step": 0.5
  }
 ],
 "board": {
  "outline": {
   "kind": "rect",
   "size": [
    "w",
    "h"
   ],
   "corners": 1
  },
  "layers": 4,
  "process": "jlcpcb/4-layer",
  "netClasses": [
   {
    "id": "power",
    "width": 0.5,
    "nets": [
     "VBUS",
     "VSYS",
     "+3V3"
    ]
   }
  ]
 },
 "blocks": [
  {
   "id": "usb",
   "block": "usb-c-power"
  },
  {
   "id": "ldo",
   "block": "ldo-3v3"
  },
  {
   "id": "mcu",
   "block": "rp2040-core",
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
   "id": "adc",
   "block": "adc-divider"
  },
  {
   "id": "led",
   "block": "status-led"
  },
  {
   "id": "swd",
   "block": "swd-header"
  },
  {
   "id": "holes",
   "block": "mounting-holes"
  }
 ],
 "parts": [
  {
   "id": "d_vsys",
   "part": "b5819w",
   "name": "VSYS diode"
  },
  {
   "id": "j1",
   "part": "header-1x20-2.54",
   "name": "Left pins"
  },
  {
   "id": "j2",
   "part": "header-1x20-2.54",
   "name": "Right pins"
  }
 ],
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
 "layout": {
  "zones": [
   {
    "id": "gnd",
    "net": "GND",
    "layers": [
     "F.Cu",
     "B.Cu"
    ]
   }
  ]
 }
})json",
    R"json({
 "version": 1,
 "title": "USB-C Li-ion charger",
 "brief": [
  {
   "id": "power",
   "text": "Powered from USB-C",
   "status": "met"
  },
  {
   "id": "charger",
   "text": "TP4056 charges one Li-ion cell",
   "status": "met"
  },
  {
   "id": "protection",
   "text": "DW01A battery protection",
   "status": "met"
  },
  {
   "id": "cell",
   "text": "One 3.7 V Li-ion cell of up to 1000 mAh",
   "status": "assumed"
  }
 ],
 "parameters": [
  {
   "id": "w",
   "label": "Width",
   "value": 42,
   "min": 30,
   "max": 60
  },
  {
   "id": "h",
   "label": "Height",
   "value": 30,
   "min": 22,
   "max": 45
  }
 ],
 "board": {
  "outline": {
   "kind": "rect",
   "size": [
    "w",
    "h"
   ],
   "corners": 1
  },
  "layers": 2,
  "process": "jlcpcb/2-layer",
  "netClasses": [
   {
    "id": "power",
    "width": 0.5,
    "nets": [
     "VBUS",
     "VBAT"
    ]
   }
  ]
 },
 "blocks": [
  {
   "id": "usb",
   "block": "usb-c-power",
   "params": {
    "data": false
   }
  },
  {
   "id": "chg",
   "block": "lipo-charger",
   "overrides": {
    "c_in": {
     "value": "10uF 25V X5R",
     "package": "0805"
    }
   }
  },
  {
   "id": "prot",
   "block": "battery-protection"
  },
  {
   "id": "holes",
   "block": "mounting-holes"
  }
 ],
 "parts": [
  {
   "id": "j_out",
   "part": "jst-ph-2p",
   "name": "Battery"
  }
 ],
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
 "layout": {
  "zones": [
   {
    "id": "gnd",
    "net": "GND",
    "layers": [
     "F.Cu",
     "B.Cu"
    ]
   }
  ]
 }
})json",
    R"json({
 "version": 1,
 "title": "Robot car motor driver",
 "brief": [
  {
   "id": "driver",
   "text": "DRV8833 dual H-bridge",
   "status": "met"
  },
  {
   "id": "supply",
   "text": "Powered from 5 V",
   "status": "met"
  },
  {
   "id": "led",
   "text": "Red power LED",
   "status": "met"
  },
  {
   "id": "motors",
   "text": "Two small DC motors of up to 1 A each",
   "status": "assumed"
  }
 ],
 "parameters": [
  {
   "id": "w",
   "label": "Width",
   "value": 50,
   "min": 40,
   "max": 80
  },
  {
   "id": "h",
   "label": "Height",
   "value": 34,
   "min": 30,
   "max": 60
  }
 ],
 "board": {
  "outline": {
   "kind": "rect",
   "size": [
    "w",
    "h"
   ],
   "corners": 1
  },
  "layers": 2,
  "process": "jlcpcb/2-layer",
  "netClasses": [
   {
    "id": "power",
    "width": 0.5,
    "nets": [
     "VM",
     "VCC"
    ]
   }
  ]
 },
 "blocks": [
  {
   "id": "dc",
   "block": "dc-input",
   "params": {
    "voltage": "5V",
    "reverse": "pmos"
   }
  },
  {
   "id": "drv",
   "block": "motor-driver-drv8833"
  },
  {
   "id": "led",
   "block": "status-led",
   "name": "Power LED",
   "params": {
    "rail": "5V",
    "color": "red"
   }
  },
  {
   "id": "holes",
   "block": "mounting-holes"
  }
 ],
 "parts": [
  {
   "id": "j_ma",
   "part": "terminal-block-2p-5.08",
   "name": "Motor A"
  },
  {
   "id": "j_mb",
   "part": "terminal-block-2p-5.08",
   "name": "Motor B"
  },
  {
   "id": "j_logic",
   "part": "header-1x7-2.54",
   "name": "Logic"
  }
 ],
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
 "layout": {
  "zones": [
   {
    "id": "gnd",
    "net": "GND",
    "layers": [
     "F.Cu",
     "B.Cu"
    ]
   }
  ]
 }
})json",
};

}  // namespace korvane::samples
