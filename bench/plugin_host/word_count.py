# A word count: 5,000 lines of 50 pseudo-random words (1 to 4 letters, each word built
# letter by letter and each line word by word), every word counted under its number in a
# dict, and the words of each line counted again by finding its spaces.
def main():
    counts = {}
    seed = 11
    found = 0
    letters = 0
    best = 0
    for line in range(5000):
        text = ""
        for w in range(50):
            seed = (seed * 1103515245 + 12345) % 2147483648
            length = 1 + (seed // 65536) % 4
            word = ""
            code = 0
            for j in range(length):
                seed = (seed * 1103515245 + 12345) % 2147483648
                letter = (seed // 65536) % 26
                word = word + chr(97 + letter)
                code = code * 27 + letter + 1
            c = counts.get(code, 0) + 1
            counts[code] = c
            if c > best:
                best = c
            text = text + word + " "
        letters = letters + len(text)
        p = text.find(" ")
        while p >= 0:
            found = found + 1
            p = text.find(" ", p + 1)
    print(found, len(counts), best, letters)
main()
