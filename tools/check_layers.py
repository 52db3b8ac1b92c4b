#!/usr/bin/env python3
"""Fails when a folder includes a header of a folder that stands above it in the layering."""
import os
import re
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Each folder and the folders it may include, besides itself.
allowed = {
    "core": [],
    "image": ["core"],
    "imagestream": ["core", "image"],
    "compiler": ["core"],
    "shader": ["core", "compiler"],
    "device": ["core", "image", "shader"],
    "device/vulkan": ["core", "image", "shader", "device"],
    "geometry/mesh": ["core", "image"],
    "geometry/brep": ["core", "image", "geometry/mesh"],
    "platform/windows": ["core", "image", "imagestream", "compiler", "shader", "device", "device/vulkan"],
    "tools/noise": ["core", "image", "imagestream", "compiler", "shader", "device", "device/vulkan",
                    "geometry/mesh", "geometry/brep"],
}

include = re.compile(r'^\s*#\s*include\s+"([^"]+)/[^/"]+"', re.M)
failures = []
for folder, below in allowed.items():
    path = os.path.join(root, folder)
    if not os.path.isdir(path):
        continue
    for name in sorted(os.listdir(path)):
        if not name.endswith((".h", ".cpp", ".c", ".inl")):
            continue
        with open(os.path.join(path, name), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for target in include.findall(text):
            if target != folder and target not in below:
                failures.append("%s/%s includes %s/ which stands above it" % (folder, name, target))

for line in failures:
    print(line)
sys.exit(1 if failures else 0)
