# 1,000,000 new objects stored under the keys 1 to 1,000,000 of a dict.
def main():
    m = {}
    for i in range(1, 1000001):
        m[i] = object()
    print(len(m))
main()
