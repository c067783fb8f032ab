"""Runs a generated board_pins.py under CPython with recording stand-ins for
MicroPython's machine, micropython and neopixel modules, then calls every
bus and LED-chain factory it defines. Prints one line per call."""
import importlib.util
import inspect
import sys
import types

calls = []


def recorder(name):
    class Recorded:
        OUT = 1
        IN = 0

        def __init__(self, *args, **kwargs):
            calls.append((name, args, sorted(kwargs.items())))

        def __repr__(self):
            return name

    Recorded.__name__ = name
    return Recorded


machine = types.ModuleType("machine")
for cls in ("Pin", "SPI", "I2C", "UART"):
    setattr(machine, cls, recorder(cls))
micropython = types.ModuleType("micropython")
micropython.const = lambda v: v
neopixel = types.ModuleType("neopixel")
neopixel.NeoPixel = recorder("NeoPixel")
sys.modules.update(machine=machine, micropython=micropython, neopixel=neopixel)

found = importlib.util.spec_from_file_location("board_pins", sys.argv[1])
module = importlib.util.module_from_spec(found)
found.loader.exec_module(module)
if calls:
    sys.exit("importing the module called " + repr(calls))
for name, fn in sorted(vars(module).items()):
    if inspect.isfunction(fn) and fn.__module__ == "board_pins":
        fn()
for name, args, kwargs in calls:
    if name == "Pin":
        continue
    print(name, args[0] if args else "", " ".join(f"{k}={v}" for k, v in kwargs))
