-- A table of numbers: 1,000,000 stores under spread keys, then 1,000,000 reads.
local function main()
  local m = {}
  for i = 1, 1000000 do
    m[i * 7] = i
  end
  local s = 0
  for i = 1, 1000000 do
    s = s + m[i * 7]
  end
  local count = 0
  for _ in pairs(m) do count = count + 1 end
  print(count .. " " .. s)
end
main()
