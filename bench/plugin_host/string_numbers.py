# 1,000 strings, each of 1,000 numbers joined by s = s + str(i) + ",".
def main():
    total = 0
    for r in range(1, 1001):
        s = ""
        for i in range(1, 1001):
            s = s + str(i) + ","
        total = total + len(s)
    print(total)
main()
