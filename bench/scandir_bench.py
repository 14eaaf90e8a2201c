"""Python's os.scandir building the same list: every full path whose name
ends in ".bmp", ignoring case. Prints one line per round:
"sample<TAB>python<TAB>matches<TAB>nanoseconds"."""
import os
import sys
import time


def scan(folder):
    return [entry.path for entry in os.scandir(folder) if entry.name.lower().endswith(".bmp")]


def main():
    folder, rounds = sys.argv[1], int(sys.argv[2])
    scan(folder)
    for _ in range(rounds):
        began = time.perf_counter_ns()
        paths = scan(folder)
        took = time.perf_counter_ns() - began
        print(f"sample\tpython\t{len(paths)}\t{took}")


if __name__ == "__main__":
    main()
