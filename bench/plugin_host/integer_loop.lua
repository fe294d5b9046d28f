-- A plain integer loop: 30,000,000 passes of s = s + i.
local function main()
  local s = 0
  for i = 1, 30000000 do
    s = s + i
  end
  print(s)
end
main()
