// The debug namespace's entity functions (beside the standard debug
// library's own):
//
//   GetAttribute(object, name)           the value's text-data form, or nil
//   SetAttribute(object, name, text)     reads the value from its text form;
//                                        true when it parsed
//   ListAttributes(object)               logs "name = value" for each
//                                        attribute (TT_Lua, TL_Info)
//   GetAttributeMetadata(object, name)   {Name, Type, Description, Hint,
//                                        Default, Minimum, Maximum, Flags,
//                                        ReadOnly}, or nil
//   RegisterEntity(entity), DeregisterEntity(entity)   debug displays
//   DebugEntity_SetGroupEnabled(group, on), DebugEntity_GetGroupEnabled(group)
//   DumpEntityHandles()                  logs each handle table's use
//
// Objects may be entities given by name. A wrong argument count does
// nothing and answers no value.
#pragma once
