#!/usr/bin/python3
"""Writes a collector status with many services (default 10,000 over 50
projects), as `status --json` would print it, for the scale benchmarks.

    large_status.py FILE [COUNT]
"""
import json
import sys


def large_status(count):
    services = []
    for i in range(count):
        connected = i % 3 == 0
        services.append({
            "id": f"svc-{i}",
            "product": {"id": i % 50, "name": f"Project {i % 50}"},
            "vendorName": f"Vendor {i}",
            "connector": f"connector-{i}",
            "tokenUrl": "https://vendor.example/tokens" if i % 5 == 0 else "",
            "satisfiedBy": "cred" if connected or i % 2 == 0 else None,
            "mappingComplete": connected,
            "label": f"Label {i}" if connected else "",
        })
    return {
        "ok": True,
        "config": {"serverUrl": "https://x.example", "automaticCollection": True},
        "server": {"collector": "bench", "checked": True, "ok": True, "services": services},
        "lastRun": {"lastSuccessAt": "2026-12-15T09:12:44Z"},
        "actions": [{"message": f"Connect {count - (count + 2) // 3} services in project setup"}],
    }


if __name__ == "__main__":
    with open(sys.argv[1], "w") as f:
        json.dump(large_status(int(sys.argv[2]) if len(sys.argv) > 2 else 10000), f)
