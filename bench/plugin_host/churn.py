# 1,000,000 objects churned through one container: each replaces the one before it.
def main():
    m = {}
    for i in range(1, 1000001):
        o = object()
        m[1] = o
    print(len(m))
main()
