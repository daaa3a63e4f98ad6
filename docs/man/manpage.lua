-- Shapes a Markdown page of docs/ into a manual page: a guide's own title
-- (its only first-level heading, at the top) gives way to NAME, built from the
-- metadata `page` and `summary`; the other headings move up one level and
-- the top level is written in capitals, as manual pages are; SEE ALSO comes
-- from the metadata `see_also`.

local insert = table.insert

-- A table becomes a list of terms: tables of long texts do not fit the
-- width of a terminal. The first column is the term; the others, joined by
-- ": ", its definition ("string: always ...").
function Table(tbl)
  local simple = pandoc.utils.to_simple_table(tbl)
  local function inlines(cell)
    local out = pandoc.List()
    for _, block in ipairs(cell) do
      if block.content then out:extend(block.content) end
    end
    return out
  end
  local items = {}
  for _, row in ipairs(simple.rows) do
    local definition = pandoc.List()
    for i = 2, #row do
      if i > 2 then definition:extend({pandoc.Str(":"), pandoc.Space()}) end
      definition:extend(inlines(row[i]))
    end
    insert(items, {inlines(row[1]), {{pandoc.Plain(definition)}}})
  end
  return pandoc.DefinitionList(items)
end

local function text(meta, key)
  return meta[key] and pandoc.utils.stringify(meta[key]) or nil
end

function Pandoc(doc)
  local meta = doc.meta
  local blocks = doc.blocks
  -- A guide has one first-level heading, its title, at the top; a page
  -- written as a manual page has its sections at the first level.
  local titles = 0
  for _, block in ipairs(blocks) do
    if block.t == "Header" and block.level == 1 then titles = titles + 1 end
  end
  local shift = 0
  if titles == 1 and #blocks > 0 and blocks[1].t == "Header" and blocks[1].level == 1 then
    table.remove(blocks, 1)
    shift = 1
  end

  local out = {}
  insert(out, pandoc.Header(1, "NAME"))
  insert(out, pandoc.Para({pandoc.Str(text(meta, "page") .. " - " .. text(meta, "summary"))}))
  if #blocks > 0 and blocks[1].t ~= "Header" then
    insert(out, pandoc.Header(1, "DESCRIPTION"))
  end
  for _, block in ipairs(blocks) do
    if block.t == "Header" then
      local level = math.max(1, block.level - shift)
      if level == 1 then
        block = pandoc.Header(1, pandoc.utils.stringify(block.content):upper())
      else
        block.level = level
      end
    end
    insert(out, block)
  end
  local seeAlso = text(meta, "see_also")
  if seeAlso then
    insert(out, pandoc.Header(1, "SEE ALSO"))
    insert(out, pandoc.Para({pandoc.Str(seeAlso)}))
  end
  doc.blocks = out
  return doc
end
