# Breadth-first search over a graph of 20,000 nodes, each with its out-neighbours in a set
# of 8 random draws; 20 searches from different nodes, each counting the nodes it reaches
# and summing their distances.
class Node:
    def __init__(self):
        self.adj = set()
        self.dist = 0
def main():
    n = 20000
    nodes = [Node() for i in range(n)]
    seed = 7
    for i in range(n):
        for e in range(8):
            seed = (seed * 1103515245 + 12345) % 2147483648
            nodes[i].adj.add(nodes[seed % n])
    reached = 0
    distances = 0
    queue = [None] * n
    for source in range(20):
        for node in nodes:
            node.dist = -1
        start = nodes[source * 997]
        start.dist = 0
        queue[0] = start
        head = 0
        tail = 1
        while head < tail:
            u = queue[head]
            head = head + 1
            for v in u.adj:
                if v.dist < 0:
                    v.dist = u.dist + 1
                    queue[tail] = v
                    tail = tail + 1
        reached = reached + tail
        for i in range(tail):
            distances = distances + queue[i].dist
    print(reached, distances)
main()
