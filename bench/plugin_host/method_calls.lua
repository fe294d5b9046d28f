-- 12,000,000 method calls, half of them to an override in a subclass.
local Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({total = 0}, Counter) end
function Counter:add(v) self.total = self.total + v end
local Doubler = setmetatable({}, {__index = Counter})
Doubler.__index = Doubler
function Doubler.new() return setmetatable({total = 0}, Doubler) end
function Doubler:add(v) self.total = self.total + v + v end
local function main()
  local a = Counter.new()
  local b = Doubler.new()
  for i = 1, 6000000 do
    a:add(i)
    b:add(i)
  end
  print(a.total .. " " .. b.total)
end
main()
