# 1,000,000 new objects stored in a dict, each under a new object as its key.
def main():
    m = {}
    for i in range(1, 1000001):
        m[object()] = object()
    print(len(m))
main()
