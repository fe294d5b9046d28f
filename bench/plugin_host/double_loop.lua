-- A loop of 10,000,000 passes over floats (every value exact, so each peer sums alike).
local function main()
  local d = 0.0
  local s = 0.0
  for i = 1, 10000000 do
    d = d + 0.5
    s = s + d * 0.25
  end
  print(math.tointeger(s * 8))
end
main()
