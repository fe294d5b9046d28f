# A hand-written quicksort of 500,000 pseudo-random integers.
def sort(a, lo, hi):
    p = a[(lo + hi) // 2]
    i = lo
    j = hi
    while i <= j:
        while a[i] < p:
            i = i + 1
        while a[j] > p:
            j = j - 1
        if i <= j:
            t = a[i]
            a[i] = a[j]
            a[j] = t
            i = i + 1
            j = j - 1
    if lo < j:
        sort(a, lo, j)
    if i < hi:
        sort(a, i, hi)
def main():
    n = 500000
    a = [0] * n
    seed = 42
    for i in range(n):
        seed = (seed * 1103515245 + 12345) % 2147483648
        a[i] = seed
    sort(a, 0, n - 1)
    disorder = 0
    check = 0
    for i in range(n):
        if i > 0 and a[i - 1] > a[i]:
            disorder = disorder + 1
        check = check + a[i] * (i % 1000)
    print(disorder, a[0], a[n - 1], check)
main()
