-- 1,000,000 objects churned through one container: each replaces the one before it.
local function main()
  local m = {}
  for i = 1, 1000000 do
    local o = {}
    m[1] = o
  end
  local count = 0
  for _ in pairs(m) do count = count + 1 end
  print(count)
end
main()
