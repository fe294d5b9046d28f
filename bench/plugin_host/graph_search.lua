-- Breadth-first search over a graph of 20,000 nodes, each with its out-neighbours in a set
-- (a table of keys) of 8 random draws; 20 searches from different nodes, each counting the
-- nodes it reaches and summing their distances.
local function main()
  local n = 20000
  local nodes = {}
  for i = 0, n - 1 do nodes[i] = {adj = {}, dist = 0} end
  local seed = 7
  for i = 0, n - 1 do
    for e = 1, 8 do
      seed = (seed * 1103515245 + 12345) % 2147483648
      nodes[i].adj[nodes[seed % n]] = true
    end
  end
  local reached, distances = 0, 0
  local queue = {}
  for source = 0, 19 do
    for i = 0, n - 1 do nodes[i].dist = -1 end
    local start = nodes[source * 997]
    start.dist = 0
    queue[1] = start
    local head, tail = 1, 2
    while head < tail do
      local u = queue[head]
      head = head + 1
      for v in pairs(u.adj) do
        if v.dist < 0 then
          v.dist = u.dist + 1
          queue[tail] = v
          tail = tail + 1
        end
      end
    end
    reached = reached + tail - 1
    for i = 1, tail - 1 do distances = distances + queue[i].dist end
  end
  print(reached .. " " .. distances)
end
main()
