# 12,000,000 method calls, half of them to an override in a subclass.
class Counter:
    def __init__(self):
        self.total = 0
    def add(self, v):
        self.total = self.total + v
class Doubler(Counter):
    def add(self, v):
        self.total = self.total + v + v
def main():
    a = Counter()
    b = Doubler()
    for i in range(1, 6000001):
        a.add(i)
        b.add(i)
    print(a.total, b.total)
main()
