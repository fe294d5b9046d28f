-- 1,000,000 new objects (tables) stored in a table, each under a new table as its key.
local function main()
  local m = {}
  local count = 0
  for i = 1, 1000000 do
    m[{}] = {}
  end
  for _ in pairs(m) do count = count + 1 end
  print(count)
end
main()
