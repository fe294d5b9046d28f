# One string built by 200,000 appends of one character, s = s + x.
def main():
    x = "a"
    s = ""
    for i in range(1, 200001):
        s = s + x
    print(len(s))
main()
