"""auditwheel repair, with GLib and the X11 client libraries carried in the wheel as well.

The manylinux rules count those as present on every system, so auditwheel leaves them out;
a minimal Debian or a slim container image has none of them, and the module, which links
cairo and librsvg, would not load there. Arguments are auditwheel repair's."""
import dataclasses
import sys

from auditwheel import policy
from auditwheel.main import main

CARRIED = frozenset({
    "libglib-2.0.so.0", "libgobject-2.0.so.0", "libgthread-2.0.so.0",
    "libX11.so.6", "libXext.so.6", "libXrender.so.1", "libICE.so.6", "libSM.so.6",
})

_init = policy.WheelPolicies.__init__


def _init_carrying(self, **kwargs):
    _init(self, **kwargs)
    self._policies = [dataclasses.replace(p, whitelist=p.whitelist - CARRIED)
                      for p in self._policies]


policy.WheelPolicies.__init__ = _init_carrying
sys.argv = ["auditwheel", "repair", *sys.argv[1:]]
sys.exit(main())
