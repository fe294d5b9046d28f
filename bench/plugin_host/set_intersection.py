# Two sets of 200,000 objects sharing 100,000, intersected 20 times.
def main():
    a = set()
    b = set()
    for i in range(1, 300001):
        o = object()
        if i <= 200000:
            a.add(o)
        if i > 100000:
            b.add(o)
    o = None
    total = 0
    for round in range(1, 21):
        both = a & b
        total = total + len(both)
    print(len(a), len(b), total)
main()
