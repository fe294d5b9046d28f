# A dict of numbers: 1,000,000 stores under spread keys, then 1,000,000 reads.
def main():
    m = {}
    for i in range(1, 1000001):
        m[i * 7] = i
    s = 0
    for i in range(1, 1000001):
        s = s + m[i * 7]
    print(len(m), s)
main()
