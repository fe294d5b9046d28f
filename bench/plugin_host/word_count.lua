-- A word count: 5,000 lines of 50 pseudo-random words (1 to 4 letters, each word built
-- letter by letter and each line word by word), every word counted under its number in a
-- table, and the words of each line counted again by finding its spaces.
local function main()
  local counts = {}
  local distinct = 0
  local seed = 11
  local found, letters, best = 0, 0, 0
  for line = 1, 5000 do
    local text = ""
    for w = 1, 50 do
      seed = (seed * 1103515245 + 12345) % 2147483648
      local length = 1 + (seed // 65536) % 4
      local word = ""
      local code = 0
      for j = 1, length do
        seed = (seed * 1103515245 + 12345) % 2147483648
        local letter = (seed // 65536) % 26
        word = word .. string.char(97 + letter)
        code = code * 27 + letter + 1
      end
      local c = (counts[code] or 0) + 1
      if c == 1 then distinct = distinct + 1 end
      counts[code] = c
      if c > best then best = c end
      text = text .. word .. " "
    end
    letters = letters + #text
    local p = string.find(text, " ", 1, true)
    while p do
      found = found + 1
      p = string.find(text, " ", p + 1, true)
    end
  end
  print(found .. " " .. distinct .. " " .. best .. " " .. letters)
end
main()
