-- A hand-written quicksort of 500,000 pseudo-random integers (the table 1-based).
local function sort(a, lo, hi)
  local p = a[(lo + hi) // 2]
  local i, j = lo, hi
  while i <= j do
    while a[i] < p do i = i + 1 end
    while a[j] > p do j = j - 1 end
    if i <= j then
      a[i], a[j] = a[j], a[i]
      i = i + 1
      j = j - 1
    end
  end
  if lo < j then sort(a, lo, j) end
  if i < hi then sort(a, i, hi) end
end
local function main()
  local n = 500000
  local a = {}
  local seed = 42
  for i = 1, n do
    seed = (seed * 1103515245 + 12345) % 2147483648
    a[i] = seed
  end
  sort(a, 1, n)
  local disorder, check = 0, 0
  for i = 1, n do
    if i > 1 and a[i - 1] > a[i] then disorder = disorder + 1 end
    check = check + a[i] * ((i - 1) % 1000)
  end
  print(disorder .. " " .. a[1] .. " " .. a[n] .. " " .. check)
end
main()
