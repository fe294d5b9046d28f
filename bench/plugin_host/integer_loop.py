# A plain integer loop: 30,000,000 passes of s = s + i.
def main():
    s = 0
    for i in range(1, 30000001):
        s = s + i
    print(s)
main()
