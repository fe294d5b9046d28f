-- Two sets (tables of keys) of 200,000 objects sharing 100,000, intersected 20 times.
local function size(t)
  local n = 0
  for _ in pairs(t) do n = n + 1 end
  return n
end
local function intersect(a, b)
  local both = {}
  for k in pairs(a) do
    if b[k] then both[k] = true end
  end
  return both
end
local function main()
  local a, b = {}, {}
  for i = 1, 300000 do
    local o = {}
    if i <= 200000 then a[o] = true end
    if i > 100000 then b[o] = true end
  end
  local total = 0
  for round = 1, 20 do
    total = total + size(intersect(a, b))
  end
  print(size(a) .. " " .. size(b) .. " " .. total)
end
main()
