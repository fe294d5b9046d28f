-- 1,000,000 new objects (tables) stored under the keys 1 to 1,000,000 of a table.
local function main()
  local m = {}
  local count = 0
  for i = 1, 1000000 do
    m[i] = {}
  end
  for _ in pairs(m) do count = count + 1 end
  print(count)
end
main()
