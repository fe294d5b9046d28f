# A loop of 10,000,000 passes over floats (every value exact, so each peer sums alike).
def main():
    d = 0.0
    s = 0.0
    for i in range(1, 10000001):
        d = d + 0.5
        s = s + d * 0.25
    print(int(s * 8))
main()
