-- 1,000 strings, each of 1,000 numbers joined by s = s .. tostring(i) .. ",".
local function main()
  local total = 0
  for r = 1, 1000 do
    local s = ""
    for i = 1, 1000 do
      s = s .. tostring(i) .. ","
    end
    total = total + #s
  end
  print(total)
end
main()
