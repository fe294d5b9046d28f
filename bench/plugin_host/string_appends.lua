-- One string built by 200,000 appends of one character, s = s .. x.
local function main()
  local x = "a"
  local s = ""
  for i = 1, 200000 do
    s = s .. x
  end
  print(#s)
end
main()
